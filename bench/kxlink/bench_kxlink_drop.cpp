// The library alone against the virtual board, without a window:
// - "drop": what still reaches the board after kx_drop (Stop), against the virtual board reading
//   at 1200 and at 9600 baud while the library runs at 9600: a slider stream of 300 changes a
//   second for a while, then kx_drop; counts the texts logged after the drop and how long after
//   it the last one came.
// - "stream": a plain thread drags one channel at 300 changes a second for 10 s (absolute
//   schedule) at 9600 baud: the delay from the last change to the final value's arrival and the
//   share of the drag the wire sat idle, the library's own part of the window's figures.
// "busy" keeps both cores busy with two other processes meanwhile.
#include "KxSimProcess.h"
#include "kxlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Monotonic milliseconds, the clock kxsim stamps its log with.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Figures {
    std::vector<double> values;
    double percentile(int p) {
        std::sort(values.begin(), values.end());
        return values[std::max<std::size_t>(1, (values.size() * p + 99) / 100) - 1];
    }
    void print(const char *name, const char *unit) {
        std::sort(values.begin(), values.end());
        std::printf("  %-44s min %8.1f  median %8.1f  max %8.1f %s\n", name, values.front(),
                    values[values.size() / 2], values.back(), unit);
    }
};

bool runOnce(int pace, int streamMs, Figures &commands, Figures &lastMs, Figures &sent) {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    if (!board.start({"--pace", QString::number(pace), "--timestamps"})) {
        std::printf("kxsim: %s\n", qPrintable(board.errorText()));
        return false;
    }
    setPortDevice(7, board.ptyPath());
    if (kx_init(7, 9600) != KX_OK) {
        std::printf("kx_init: %s\n", kx_last_error());
        return false;
    }
    // Four channels dragged at 300 changes a second in all.
    QElapsedTimer stream;
    stream.start();
    for (int i = 0; stream.elapsed() < streamMs; ++i) {
        const QByteArray text = QStringLiteral("#%1P%2!")
                                    .arg(i % 4, 2, 10, QLatin1Char('0'))
                                    .arg(600 + i % 1800, 4, 10, QLatin1Char('0'))
                                    .toLatin1();
        kx_exec(text.constData());
        QThread::usleep(3333);
    }
    const double dropAt = nowMs();
    kx_drop();
    // Wait until the board has been quiet for 1.5 s (a command takes 75 ms at 1200 baud).
    qsizetype lines = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1500) {
        QThread::msleep(50);
        const qsizetype now = board.logLines().size();
        if (now != lines) {
            lines = now;
            quiet.restart();
        }
    }
    kx_exit();
    int after = 0, before = 0;
    double last = 0;
    for (const QString &line : board.logLines()) {
        const double stamp = line.section(QLatin1Char(' '), 0, 0).toDouble();
        if (stamp > dropAt) {
            ++after;
            last = stamp - dropAt;
        } else {
            ++before;
        }
    }
    commands.values.push_back(after);
    lastMs.values.push_back(last);
    sent.values.push_back(before);
    return true;
}

struct Arrival {
    double ms;
    qsizetype length;
};

bool streamOnce(Figures &delay, Figures &idle) {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    if (!board.start({"--pace", "9600", "--timestamps"}))
        return false;
    setPortDevice(7, board.ptyPath());
    if (kx_init(7, 9600) != KX_OK)
        return false;
    constexpr int changes = 3000;
    const double start = nowMs();
    double first = 0, last = 0;
    QByteArray final;
    for (int done = 0; done < changes;) {
        const int due = std::min(changes, int((nowMs() - start) * 300 / 1000.0) + 1);
        for (; done < due; ++done) {
            final = QStringLiteral("#00P%1!")
                        .arg(500 + (done * 7) % 2000, 4, 10, QLatin1Char('0'))
                        .toLatin1();
            kx_exec(final.constData());
            last = nowMs();
            if (done == 0)
                first = last;
        }
        QThread::usleep(500);
    }
    // Long enough for a board starved of CPU to log the last text.
    QThread::msleep(1000);
    std::vector<Arrival> got;
    for (const QString &line : board.logLines()) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        got.push_back({line.left(space).toDouble(), line.size() - space - 1});
    }
    kx_exit();
    const QStringList log = board.logLines();
    if (got.empty() || !log.last().endsWith(QString::fromLatin1(final))) {
        std::printf("  last arrival %s, last change %s\n",
                    qPrintable(log.isEmpty() ? QString() : log.last()), final.constData());
        return false;
    }
    delay.values.push_back(got.back().ms - last);
    constexpr double byteMs = 10 * 1000.0 / 9600;
    const double from = std::max(first, got.front().ms);
    double busy = 0, coveredUpTo = from;
    for (const Arrival &a : got) {
        const double begin = std::max(a.ms - double(a.length) * byteMs, coveredUpTo);
        const double end = std::min(a.ms, last);
        if (end > begin)
            busy += end - begin;
        coveredUpTo = std::max(coveredUpTo, a.ms);
    }
    idle.values.push_back(100.0 * (1.0 - busy / (last - from)));
    return true;
}

// Two busy loops that keep both cores occupied while they live.
struct BusyCores {
    std::vector<std::unique_ptr<QProcess>> loops;
    explicit BusyCores(bool on) {
        for (int k = 0; on && k < 2; ++k) {
            loops.push_back(std::make_unique<QProcess>());
            loops.back()->start(QStringLiteral("sh"), {"-c", "while :; do :; done"});
            loops.back()->waitForStarted();
        }
    }
    ~BusyCores() {
        for (auto &loop : loops) {
            loop->kill();
            loop->waitForFinished();
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&parts](const char *part) {
        return parts.isEmpty() || parts == QStringList{"busy"} ||
               parts.contains(QLatin1String(part));
    };
    const BusyCores busy(parts.contains(QLatin1String("busy")));
    const char *load = busy.loops.empty() ? "" : ", both cores busy";
    if (wanted("stream")) {
        Figures delay, idle;
        for (int round = 0; round < 10; ++round)
            if (!streamOnce(delay, idle)) {
                std::printf("stream: the board did not end at the last value\n");
                return 1;
            }
        std::printf(
            "one channel at 300 changes/s for 10 s from a plain thread, 9600 baud, 10 runs%s:\n",
            load);
        delay.print("last change to the final value's arrival", "ms");
        std::printf("  %-44s %8.1f ms\n", "95th percentile of the runs", delay.percentile(95));
        idle.print("share of the drag the wire sat idle", "%");
    }
    const int rounds = 5;
    for (int streamMs : {1000, 3000}) {
        if (!wanted("drop"))
            break;
        for (int pace : {9600, 1200}) {
            Figures commands, lastMs, sent;
            for (int round = 0; round < rounds; ++round)
                if (!runOnce(pace, streamMs, commands, lastMs, sent))
                    return 1;
            std::printf("board reading at %d baud, library at 9600, %d ms of 300 changes/s, "
                        "%d runs%s:\n",
                        pace, streamMs, rounds, load);
            commands.print("texts arriving after kx_drop", "");
            lastMs.print("last arrival after kx_drop", "ms");
            sent.print("texts arrived before kx_drop", "");
        }
    }
    return 0;
}
