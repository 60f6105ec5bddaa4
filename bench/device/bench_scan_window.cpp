// How long the main window goes unanswered while AUTO scans 20 silent ports with the real
// device library: a 5 ms timer on the GUI thread records its largest gap from the Connect click
// until the scan has ended, and the same timer as long without a scan (the machine's own noise).
// `--busy` keeps both cores busy with two spinning processes; BENCH_WHERE=1 prints where in the
// scan each new largest gap fell.
#include "BenchSupport.h"
#include "KxSimProcess.h"
#include "Message.h"
#include "SilentPty.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int tickMs = 5;

bool progressWindowShown() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TMessageForm *>(w))
            return true;
    return false;
}

struct Round {
    double largestGapMs = 0;
    double scanMs = 0;
};

// The same timer for `ms` without a scan: the machine's own noise at this load.
double idleGapMs(int ms) {
    double largest = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(tickMs);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        largest = std::max(largest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start();
    sinceTick.start();
    loop.exec();
    return largest;
}

Round scanOnce(TMainForm &window) {
    Round round;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(tickMs);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
        if (gap > round.largestGapMs && qEnvironmentVariableIsSet("BENCH_WHERE"))
            std::fprintf(stderr, "gap %.1f ms at %.1f ms of the scan\n", gap,
                         double(clock.nsecsElapsed()) / 1e6);
        round.largestGapMs = std::max(round.largestGapMs, gap);
        sinceTick.start();
        if (!progressWindowShown()) {
            round.scanMs = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    tick.start();
    clock.start();
    sinceTick.start();
    window.ButtonComOpen->click();
    loop.exec();
    return round;
}

void print(const char *name, const std::vector<double> &values, const char *unit) {
    const Spread spread = spreadOf(values);
    std::printf("  %-40s min %8.2f  median %8.2f  max %8.2f %s\n", name, spread.min, spread.median,
                spread.max, unit);
}

} // namespace

int main(int argc, char **argv) {
    showOnlyCriticalMessages();
    QApplication app(argc, argv);
    const bool busy = app.arguments().contains(QStringLiteral("--busy"));
    const int rounds = 7;

    BusyLoops busyLoops;
    if (busy)
        busyLoops.start();

    std::vector<std::unique_ptr<SilentPty>> silent;
    for (int port = 1; port <= 20; ++port) {
        silent.push_back(std::make_unique<SilentPty>());
        setPortDevice(port, silent.back()->slavePath());
    }
    WindowFixture fixture;
    TMainForm &window = fixture.start();
    window.show();
    window.ComboBoxPort->SetItemIndex(0);

    std::vector<double> gaps;
    std::vector<double> scans;
    for (int i = 0; i < rounds; ++i) {
        if (qEnvironmentVariableIsSet("BENCH_WHERE"))
            std::fprintf(stderr, "round %d\n", i + 1);
        const Round round = scanOnce(window);
        gaps.push_back(round.largestGapMs);
        scans.push_back(round.scanMs);
        if (window.IsConnected()) {
            std::fprintf(stderr, "a silent port answered\n");
            return 1;
        }
    }
    std::vector<double> idle;
    for (int i = 0; i < rounds; ++i)
        idle.push_back(idleGapMs(int(scans[size_t(i)])));
    std::printf("AUTO over 20 silent pseudo-terminals, %d rounds, %s, load average %.2f:\n", rounds,
                busy ? "both cores kept busy" : "quiet", loadAverage());
    // The first scan after start also pays for laying out the progress window's large font once.
    std::printf("  %-40s %8.2f ms\n", "longest stretch, first scan after start", gaps.front());
    print("longest stretch, later scans", std::vector<double>(gaps.begin() + 1, gaps.end()), "ms");
    print("scan from click to end", scans, "ms");
    print("longest stretch, same time without a scan", idle, "ms");

    busyLoops.stop();
    return 0;
}
