// How closely a Qt::PreciseTimer QTimer keeps a 20 ms period over 1,000 ticks.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// Only stores the time of each timeout while the event loop runs and works out the figures
// afterwards, so that no arithmetic or printing falls between ticks.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int interval = 20;
    const int ticks = 1000;
    std::vector<qint64> at;
    // Room for all ticks up front, so that push_back does not reallocate inside the timed slot.
    at.reserve(ticks + 1);

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(interval);
    QElapsedTimer clock;
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        at.push_back(clock.nsecsElapsed());
        if (int(at.size()) == ticks)
            app.quit();
    });
    clock.start();
    timer.start();
    app.exec();

    // Error of each period against the interval, and lateness of each tick against the
    // schedule start + k * interval.
    const double period = interval * 1e6;
    double sumError = 0, sumAbsError = 0, maxLate = 0, maxEarly = 0, maxBehind = 0;
    // Zero is the clock's start, just before the timer's, so the first tick counts as a full
    // period too.
    qint64 previous = 0;
    for (int k = 0; k < ticks; ++k) {
        const double error = double(at[k] - previous) - period;
        sumError += error;
        sumAbsError += std::abs(error);
        maxLate = std::max(maxLate, error);
        maxEarly = std::min(maxEarly, error);
        // Lateness adds up where period errors do not: ticks at 20.1 and 40.3 ms have errors of
        // 0.1 and 0.2 ms, but the second is 0.3 ms behind its schedule.
        maxBehind = std::max(maxBehind, double(at[k]) - period * (k + 1));
        previous = at[k];
    }
    std::printf("PreciseTimer %d ms, %d ticks: period error mean %+.3f ms, mean |error| %.3f ms, "
                "max late %.3f ms, max early %.3f ms; tick %d came %.3f ms after its schedule "
                "(max %.3f ms)\n",
                interval, ticks, sumError / ticks / 1e6, sumAbsError / ticks / 1e6, maxLate / 1e6,
                -maxEarly / 1e6, ticks, (at[ticks - 1] - period * ticks) / 1e6, maxBehind / 1e6);
    return 0;
}
