// Timed moves through the real link library to the virtual board paced at 9600 baud: when the
// exact pose arrives against the line's T, how many in-betweens reach the board, how even they
// come.
#include "KxSimProcess.h"
#include "TimedMove.h"
#include "kxlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Monotonic milliseconds, the clock kxsim stamps its log with.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char *name, const char *unit) {
        if (values.empty())
            return;
        std::sort(values.begin(), values.end());
        std::printf("  %-50s min %8.2f  median %8.2f  max %8.2f %s\n", name, values.front(),
                    values[values.size() / 2], values.back(), unit);
    }
};

struct Run {
    double endMs = 0;      // the exact pose's arrival, from the line's start
    double arrivals = 0;   // texts that reached the board
    double largestGap = 0; // between two arrivals
};

bool play(const QString &line, Run &run) {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    if (!board.start({"--pace", "9600", "--timestamps"})) {
        std::printf("  kxsim: %s\n", qPrintable(board.errorText()));
        return false;
    }
    if (kx_open(board.ptyPath().toLocal8Bit().constData(), 9600) != KX_OK)
        return false;
    const std::optional<TimedLine> timed = parseTimedLine(line);
    ChannelPose pose;
    pose.fill(1500);
    QElapsedTimer clock;
    const double startMs = nowMs();
    clock.start();
    TimedMove move(*timed, pose, 0, WireBudget{});
    // As a runner does: a precise timer to each step's time, the event loop free in between
    // for the library's own writing.
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    const auto nowUs = [&clock] { return clock.nsecsElapsed() / 1000; };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (const std::optional<MotionStep> step = move.takeDue(nowUs()))
            kx_exec(step->text.toLatin1().constData());
        const std::optional<qint64> next = move.nextStepUs();
        const qint64 untilUs = next ? *next : move.endUs();
        if (!next && move.finished(nowUs())) {
            loop.quit();
            return;
        }
        timer.start(int(std::max<qint64>(0, (untilUs - nowUs() + 999) / 1000)));
    });
    timer.start(0);
    loop.exec();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    kx_exit();
    const QStringList log = board.logLines();
    // The board logs each command of the exact pose on a line of its own.
    const qsizetype commands = timed->commands.size() / 9;
    if (log.size() < commands)
        return false;
    QString ending;
    for (qsizetype i = log.size() - commands; i < log.size(); ++i)
        ending += log[i].section(QLatin1Char(' '), 1);
    if (ending != timed->commands)
        return false;
    double previous = log.front().section(QLatin1Char(' '), 0, 0).toDouble();
    for (const QString &logged : log) {
        const double at = logged.section(QLatin1Char(' '), 0, 0).toDouble();
        run.largestGap = std::max(run.largestGap, at - previous);
        previous = at;
    }
    run.endMs = previous - startMs;
    run.arrivals = double(log.size());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = 5;
    for (int port = 1; port <= 20; ++port)
        setPortDevice(port, QString());
    const struct {
        const char *name;
        const char *line;
    } moves[] = {
        {"one channel, 1500 -> 2000 over 1000 ms", "#03P2000!T1000"},
        {"four channels over 1000 ms", "#00P2000!#01P1000!#02P2500!#03P0500!T1000"},
        {"sixteen channels over 1000 ms",
         "#00P2000!#01P2000!#02P2000!#03P2000!#04P2000!#05P2000!#06P2000!#07P2000!"
         "#08P2000!#09P2000!#10P2000!#11P2000!#12P2000!#13P2000!#14P2000!#15P2000!T1000"},
    };
    std::printf("Timed moves, kxsim --pace 9600, %d runs each:\n", rounds);
    for (const auto &move : moves) {
        Figures end, arrivals, gap;
        for (int round = 0; round < rounds; ++round) {
            Run run;
            if (!play(QString::fromLatin1(move.line), run)) {
                std::printf("  %s: the board did not end on the pose\n", move.name);
                return 1;
            }
            end.add(run.endMs);
            arrivals.add(run.arrivals);
            gap.add(run.largestGap);
        }
        std::printf(" %s:\n", move.name);
        end.print("line start to the exact pose's arrival", "ms");
        arrivals.print("commands that reached the board", "");
        gap.print("largest gap between two arrivals", "ms");
    }
    return 0;
}
