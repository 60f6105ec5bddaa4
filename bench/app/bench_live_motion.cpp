// Live motion through the real main window at 9600 baud against the paced virtual board:
// how far the servo lags a slider drag and how much of the drag the wire sat idle (quiet, with
// both cores busy, or with the window's own thread kept busy), and how evenly the runner plays
// a sequence.
#include "CommandList.h"
#include "KxSimProcess.h"
#include "WindowFixture.h"
#include "kxlink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr double commandMs = 9 * 10 * 1000.0 / 9600; // one command on the wire

// Monotonic milliseconds, the clock kxsim stamps its log with.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Arrival {
    double ms;
    QString text;
};

std::vector<Arrival> arrivals(const KxSimProcess &board) {
    std::vector<Arrival> result;
    for (const QString &line : board.logLines()) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString text = line.mid(space + 1);
        if (text != QLatin1String("#?!"))
            result.push_back({line.left(space).toDouble(), text});
    }
    return result;
}

// The event loop sleeps between events: a wait never takes a core from what it measures.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sleeps in the event loop until `done`, looked at every 5 ms.
template <typename Done> void waitUntil(Done done) {
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(5);
    if (!done())
        loop.exec();
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    // Nearest-rank percentile.
    double percentile(int p) {
        std::sort(values.begin(), values.end());
        const std::size_t rank = std::max<std::size_t>(1, (values.size() * p + 99) / 100);
        return values[rank - 1];
    }
    void print(const char *name, const char *unit) {
        std::sort(values.begin(), values.end());
        std::printf("  %-52s min %8.2f  median %8.2f  max %8.2f %s\n", name, values.front(),
                    values[values.size() / 2], values.back(), unit);
    }
};

// A board and a connected main window on it.
struct Rig {
    KxSimProcess board{QStringLiteral(KXSIM_PATH)};
    WindowFixture fixture;
    TMainForm *window = nullptr;

    bool start() {
        if (!board.start({"--pace", "9600", "--timestamps"}))
            return false;
        mapOnlyPort(3, board.ptyPath());
        window = &fixture.start();
        window->show();
        window->ComboBoxPort->SetItemIndex(3);
        window->ButtonComOpen->click();
        return window->IsConnected();
    }
};

// Of the span [from, to], the share in percent during which the wire carried nothing: every text
// occupies the wire for its length in byte times up to its arrival stamp.
double idleShare(const std::vector<Arrival> &got, double from, double to) {
    constexpr double byteMs = 10 * 1000.0 / 9600;
    double busy = 0;
    double coveredUpTo = from;
    for (const Arrival &a : got) {
        const double start = std::max(a.ms - double(a.text.size()) * byteMs, coveredUpTo);
        const double end = std::min(a.ms, to);
        if (end > start)
            busy += end - start;
        coveredUpTo = std::max(coveredUpTo, a.ms);
    }
    return 100.0 * (1.0 - busy / (to - from));
}

// A drag of `changesPerSecond` for `seconds` on channel 0, sweeping the whole range. Changes follow
// an absolute schedule, so a late timer catches up rather than slowing the drag down.
void drag(Figures &delay, Figures &dueDelay, Figures &backlog, Figures &sent, Figures &idle,
          Figures &after, int changesPerSecond, int seconds) {
    Rig rig;
    if (!rig.start()) {
        std::printf("  cannot connect: %s\n", qPrintable(rig.board.errorText()));
        return;
    }
    TTrackBar *bar = rig.window->TrackBar1;
    bar->setFocus();
    const int changes = changesPerSecond * seconds;
    int done = 0;
    int largestQueue = 0;
    double firstChange = 0;
    double lastChange = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    const double start = nowMs();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // A triangle wave over 500..2500 in steps of 7 µs: every change is a new value.
        const int span = 2000 / 7;
        const int due = std::min(changes, int((nowMs() - start) * changesPerSecond / 1000.0) + 1);
        for (; done < due; ++done) {
            const int step = done % (2 * span);
            bar->SetPosition(500 + 7 * (step < span ? step : 2 * span - step));
            lastChange = nowMs();
            if (done == 0)
                firstChange = lastChange;
        }
        largestQueue = std::max(largestQueue, kx_pending());
        if (done == changes)
            timer.stop();
    });
    timer.start();
    waitUntil([&] { return done >= changes; });
    const QString final = CurrentCommand;
    waitMs(500);
    const std::vector<Arrival> got = arrivals(rig.board);
    if (got.empty() || got.back().text != final) {
        std::printf("  the board did not end at %s\n", qPrintable(final));
        return;
    }
    delay.add(got.back().ms - lastChange);
    // When the hand stopped: a window thread held up applies its last changes late, which the
    // figure above does not see.
    dueDelay.add(got.back().ms - (start + (changes - 1) * 1000.0 / changesPerSecond));
    // Texts that started on the wire after the hand stopped (one in flight then does not count).
    after.add(double(std::count_if(got.begin(), got.end(), [lastChange](const Arrival &a) {
        return a.ms - commandMs > lastChange;
    })));
    backlog.add(largestQueue);
    sent.add(double(got.size()));
    // From the first change's arrival, so the wire's start-up does not count.
    if (!got.empty())
        idle.add(idleShare(got, std::max(firstChange, got.front().ms), lastChange));
    rig.window->close();
}

// Keeps the window's own thread busy while it lives, as a loaded machine or a slow handler
// would: "guiburn" burns `burnMs` on every pass of the event loop, "guistall" holds the thread
// for `burnMs` every 100 ms (as when it is descheduled), so that slider changes queue up.
struct StarvedThread {
    QTimer timer;
    StarvedThread(const QString &mode, int burnMs) {
        if (mode.isEmpty())
            return;
        timer.setInterval(mode == QLatin1String("guistall") ? 100 : 0);
        QObject::connect(&timer, &QTimer::timeout, [burnMs] {
            QElapsedTimer spin;
            spin.start();
            while (spin.elapsed() < burnMs) {
            }
        });
        timer.start();
    }
};

double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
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

// The runner at `intervalMs` over `lines` lines; returns the arrival times of the lines.
std::vector<double> run(int intervalMs, int lines) {
    Rig rig;
    if (!rig.start())
        return {};
    QString text;
    for (int k = 0; k < lines; ++k)
        text += QStringLiteral("#%1P%2!\r\n")
                    .arg(k % 16, 2, 10, QLatin1Char('0'))
                    .arg(500 + k % 2000, 4, 10, QLatin1Char('0'));
    rig.window->Commands().setText(text);
    rig.window->CmdLoopRun = false;
    rig.window->MainTimer->SetInterval(intervalMs);
    rig.window->SpeedButtonRunCmd->click();
    waitUntil([&] { return !rig.window->MainTimer->Enabled(); });
    waitMs(300);
    std::vector<double> times;
    for (const Arrival &a : arrivals(rig.board))
        times.push_back(a.ms);
    if (int(times.size()) != lines) {
        std::printf("  %d of %d lines arrived\n", int(times.size()), lines);
        if (qEnvironmentVariableIsSet("BENCH_KEEP_LOG"))
            QFile::copy(rig.board.logPath(), QStringLiteral("/tmp/bench-runner.log"));
    }
    rig.window->close();
    return times;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // BENCH_ROUNDS shortens a run on a shared machine.
    const int rounds = qEnvironmentVariableIntValue("BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("BENCH_ROUNDS")
                           : 5;
    // Parts to run: drag, drag300, runner20, runner1 (all when none is named); "busy" adds two
    // busy loops for the drags.
    // "guiburn" or "guistall" keeps the window's thread busy during the drags (see
    // StarvedThread).
    QStringList parts = app.arguments().mid(1);
    QString starve;
    for (const char *mode : {"guiburn", "guistall"}) {
        if (parts.removeAll(QLatin1String(mode)) > 0)
            starve = QLatin1String(mode);
    }
    const bool busyCores = parts.removeAll(QLatin1String("busy")) > 0;
    const auto wanted = [&parts](const char *part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };

    std::printf("Slider drag through the main window, 9600 baud, kxsim --pace 9600:\n");
    // "busy": both cores kept busy by two other processes during the drags.
    const BusyCores busy(busyCores);
    const int burnMs = starve == QLatin1String("guistall") ? 40 : 3;
    for (int rate : {150, 200, 300}) {
        if (!wanted(rate == 300 ? "drag300" : "drag"))
            continue;
        const int runs = rate == 300 ? 2 * rounds : rounds;
        Figures delay, dueDelay, backlog, sent, idle, after;
        const double loadBefore = loadAverage();
        for (int round = 0; round < runs; ++round) {
            const StarvedThread starved(starve, burnMs);
            drag(delay, dueDelay, backlog, sent, idle, after, rate, 10);
        }
        if (delay.values.empty())
            return 1;
        std::printf(
            " %d changes a second for 10 s, %d runs%s%s, load average %.2f -> %.2f:\n", rate, runs,
            busy.loops.empty() ? "" : ", both cores busy",
            starve.isEmpty()
                ? ""
                : qPrintable(QStringLiteral(", window thread %1 (%2 ms)").arg(starve).arg(burnMs)),
            loadBefore, loadAverage());
        delay.print("last change handled to the final value's arrival", "ms");
        std::printf("  %-52s %8.2f ms\n", "  95th percentile of the runs", delay.percentile(95));
        dueDelay.print("last change due (hand stopped) to the final value", "ms");
        std::printf("  %-52s %8.2f ms\n", "  95th percentile of the runs", dueDelay.percentile(95));
        idle.print("share of the drag the wire sat idle", "%");
        backlog.print("largest library queue during the drag", "bytes");
        sent.print("texts that reached the board", "");
        after.print("texts that started on the wire after the last change", "");
    }

    std::printf("Runner at 20 ms over 1000 lines (%d runs):\n", rounds);
    Figures meanError, drift, worst;
    for (int round = 0; round < rounds && wanted("runner20"); ++round) {
        const std::vector<double> t = run(20, 1000);
        if (t.size() < 2)
            return 1;
        double sum = 0, largest = 0;
        for (std::size_t k = 1; k < t.size(); ++k) {
            const double error = std::abs(t[k] - t[k - 1] - 20.0);
            sum += error;
            largest = std::max(largest, error);
        }
        meanError.add(sum / double(t.size() - 1));
        worst.add(largest);
        drift.add(t.back() - t.front() - 20.0 * double(t.size() - 1));
    }
    if (wanted("runner20")) {
        meanError.print("mean absolute period error", "ms");
        worst.print("largest period error", "ms");
        drift.print("drift over the run (last - first - 999 x 20)", "ms");
    }

    std::printf("Runner at 1 ms over 1000 lines: lateness against the wire's pace (%d runs):\n",
                rounds);
    Figures late, total;
    for (int round = 0; round < rounds && wanted("runner1"); ++round) {
        const std::vector<double> t = run(1, 1000);
        if (t.size() < 2)
            return 1;
        double largest = 0;
        for (std::size_t k = 1; k < t.size(); ++k)
            largest = std::max(largest, t[k] - t[k - 1] - commandMs);
        late.add(largest);
        total.add(t.back() - t.front());
    }
    if (wanted("runner1")) {
        late.print("largest gap beyond one command time (9.375 ms)", "ms");
        total.print("1000 lines took (wire time 9366 ms)", "ms");
    }
    return 0;
}
