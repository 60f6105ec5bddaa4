// The sequence runner's timing against the paced virtual board, measured where the board
// receives the lines (kxsim --timestamps): the window's runner and orvn16-play at 20 ms over
// 1,000 lines (period error and drift), and the window's line gaps at 500 ms while a slider is
// dragged; a 4-channel timed line's end against its T. With --busy, two spinning processes keep
// both cores busy meanwhile. The window's figures are given twice: where the board received the
// lines, and when the window handed them to the library (kx_queue, stamped here).
#include "AbsoluteTimer.h"
#include "CommandList.h"
#include "KxSimProcess.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "kxlink.h"

namespace {

// Texts the program handed to the library, with the steady clock's time in ms.
struct HandOver {
    double ms;
    QByteArray text;
};
std::mutex handOverLock;
std::vector<HandOver> handOvers;

std::vector<HandOver> takeHandOvers() {
    const std::lock_guard<std::mutex> lock(handOverLock);
    return std::exchange(handOvers, {});
}

} // namespace

#ifdef BENCH_WRAPS_KX_QUEUE
extern "C" int32_t __real_kx_queue(const char *text, uint32_t *ticket);
extern "C" int32_t __wrap_kx_queue(const char *text, uint32_t *ticket) {
    const double ms = double(AbsoluteTimer::steadyNow()) / 1e6;
    {
        const std::lock_guard<std::mutex> lock(handOverLock);
        handOvers.push_back({ms, QByteArray(text)});
    }
    return __real_kx_queue(text, ticket);
}
#endif

namespace {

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

void waitMs(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char *name, const char *unit) {
        if (values.empty()) {
            std::printf("  %-52s no figures\n", name);
            return;
        }
        std::sort(values.begin(), values.end());
        std::printf("  %-52s min %8.3f  median %8.3f  max %8.3f %s (%d)\n", name, values.front(),
                    values[values.size() / 2], values.back(), unit, int(values.size()));
    }
};

QString sequence(int lines) {
    QString text;
    for (int k = 0; k < lines; ++k)
        text += QStringLiteral("#%1P%2!\r\n")
                    .arg(k % 15, 2, 10, QLatin1Char('0'))
                    .arg(500 + k % 2000, 4, 10, QLatin1Char('0'));
    return text;
}

// Two processes that spin for as long as this object lives.
class BusyCores {
public:
    explicit BusyCores(bool on) {
        for (int i = 0; on && i < 2; ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("sh"), {"-c", "while :; do :; done"});
            spinner->waitForStarted();
            m_spinners.push_back(std::move(spinner));
        }
    }
    ~BusyCores() {
        for (auto &spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

// A paced board on port 3 and, for the window's parts, a connected main window on it.
struct Rig {
    KxSimProcess board{QStringLiteral(KXSIM_PATH)};
    WindowFixture fixture;
    TMainForm *window = nullptr;

    bool startBoard() {
        if (!board.start({"--pace", "9600", "--timestamps"}))
            return false;
        mapOnlyPort(3, board.ptyPath());
        return true;
    }
    bool startWindow() {
        if (!startBoard())
            return false;
        window = &fixture.start();
        window->show();
        window->ComboBoxPort->SetItemIndex(3);
        window->ButtonComOpen->click();
        return window->IsConnected();
    }
};

// Arrival times of 1,000 lines played at 20 ms by the window or by orvn16-play; for the window
// also the times it handed them to the library (`handed`).
std::vector<double> run20(bool player, std::vector<double> &handed) {
    const int lines = 1000;
    Rig rig;
    if (player) {
        if (!rig.startBoard())
            return {};
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("run.tvk")));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(sequence(lines).toLatin1());
        file.close();
        QProcess play;
        play.start(QStringLiteral(ORVN16_PLAY_PATH),
                   {"--quiet", "--port", "3", "--interval", "20", file.fileName()});
        if (!play.waitForFinished(120000) || play.exitCode() != 0) {
            std::printf("  orvn16-play failed: %s\n", play.readAllStandardError().constData());
            return {};
        }
    } else {
        if (!rig.startWindow())
            return {};
        rig.window->Commands().setText(sequence(lines));
        rig.window->CmdLoopRun = false;
        rig.window->MainTimer->SetInterval(20);
        takeHandOvers();
        rig.window->SpeedButtonRunCmd->click();
        while (rig.window->MainTimer->Enabled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (const HandOver &h : takeHandOvers())
            if (h.text != "#?!")
                handed.push_back(h.ms);
    }
    // On a loaded machine the paced board may still be reading the last lines.
    waitMs(2000);
    std::vector<double> times;
    for (const Arrival &a : arrivals(rig.board))
        times.push_back(a.ms);
    if (int(times.size()) != lines)
        std::printf("  %d of %d lines arrived\n", int(times.size()), lines);
    if (rig.window)
        rig.window->close();
    return times;
}

struct PeriodFigures {
    Figures meanError, worstError, worst, drift;
    void add(const std::vector<double> &t) {
        if (t.size() < 2)
            return;
        double sum = 0, largestError = 0, largest = 0;
        for (std::size_t k = 1; k < t.size(); ++k) {
            sum += std::abs(t[k] - t[k - 1] - 20.0);
            largestError = std::max(largestError, std::abs(t[k] - t[k - 1] - 20.0));
            largest = std::max(largest, t[k] - t[k - 1]);
        }
        meanError.add(sum / double(t.size() - 1));
        worstError.add(largestError);
        worst.add(largest);
        drift.add(t.back() - t.front() - 20.0 * double(t.size() - 1));
    }
    void print(const char *where) {
        std::printf("  %s:\n", where);
        meanError.print("mean absolute period error", "ms");
        worstError.print("largest period error", "ms");
        worst.print("largest period (goal: at most 40)", "ms");
        drift.print("drift (last - first - 999 x 20)", "ms");
    }
};

void period20(bool player, int rounds) {
    PeriodFigures atBoard, atLibrary;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> handed;
        atBoard.add(run20(player, handed));
        atLibrary.add(handed);
    }
    std::printf(" %s:\n", player ? "orvn16-play" : "the window");
    atBoard.print("received by the board (kxsim's stamps)");
    if (!player)
        atLibrary.print("handed to the library (kx_queue)");
}

// The window plays 12 lines at 500 ms while channel 15's slider moves every 5 ms (more than the
// wire carries, so the library's queue is never empty); gaps between the lines' arrivals.
void dragGaps(int rounds) {
    Figures gaps;
    Figures lost;
    Figures slid;
    for (int round = 0; round < rounds; ++round) {
        Rig rig;
        if (!rig.startWindow())
            continue;
        TMainForm &w = *rig.window;
        const int lines = 12;
        w.Commands().setText(sequence(lines));
        w.CmdLoopRun = false;
        w.MainTimer->SetInterval(500);
        w.RadioGroup16CH->SetItemIndex(15); // the channel the slider commands are for
        int position = 0;
        QTimer slider;
        slider.setInterval(5);
        QObject::connect(&slider, &QTimer::timeout,
                         [&] { w.TrackBar16->SetPosition(1000 + (position++ % 2) * 1000); });
        slider.start();
        w.SpeedButtonRunCmd->click();
        while (w.MainTimer->Enabled())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        slider.stop();
        waitMs(300);
        std::vector<double> t;
        int sliderCommands = 0;
        for (const Arrival &a : arrivals(rig.board)) {
            if (!a.text.startsWith(QLatin1String("#15")))
                t.push_back(a.ms);
            else
                ++sliderCommands;
        }
        slid.add(sliderCommands);
        lost.add(lines - int(t.size()));
        for (std::size_t k = 1; k < t.size(); ++k)
            gaps.add(t[k] - t[k - 1]);
        w.close();
    }
    gaps.print("gap between the runner's lines", "ms");
    lost.print("lines that did not arrive", "");
    slid.print("slider commands that reached the board", "");
}

// The window plays one 4-channel line timed 1000 ms: how far from the line's T the exact pose
// reaches the board (first step's arrival to the last command of the pose, minus 1000 ms).
void timedFour(int rounds) {
    const QString line = QStringLiteral("#00P2000!#01P1000!#02P2500!#03P0500!T1000");
    Figures endError;
    Figures handedError;
    Figures moveEnd;
    Figures steps;
    for (int round = 0; round < rounds; ++round) {
        Rig rig;
        if (!rig.startWindow())
            continue;
        TMainForm &w = *rig.window;
        w.Commands().setText(line + QStringLiteral("\r\n"));
        w.CmdLoopRun = false;
        w.MainTimer->SetInterval(20);
        takeHandOvers();
        w.SpeedButtonRunCmd->click();
        QElapsedTimer limit;
        limit.start();
        // The move plays out after the ticks have ended.
        while (limit.elapsed() < 3000) {
            const std::vector<Arrival> got = arrivals(rig.board);
            if (!got.empty() && got.back().text == QLatin1String("#03P0500!"))
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        waitMs(200);
        const std::vector<Arrival> got = arrivals(rig.board);
        // The board logs each command of a step on a line of its own: the pose's four end it.
        if (got.size() < 8 || got.back().text != QLatin1String("#03P0500!")) {
            std::printf("  the board did not end on the pose\n");
            w.close();
            continue;
        }
        // The first step's last command against the pose's last: both carry a step's wire time.
        endError.add(got.back().ms - got[3].ms - 1000.0);
        // The same where the window handed the first step and the exact pose to the library.
        std::vector<HandOver> handed = takeHandOvers();
        handed.erase(std::remove_if(handed.begin(), handed.end(),
                                    [](const HandOver &h) { return h.text == "#?!"; }),
                     handed.end());
        const QByteArray pose = line.left(line.indexOf(QLatin1Char('T'))).toLatin1();
        const auto end = std::find_if(handed.begin(), handed.end(),
                                      [&pose](const HandOver &h) { return h.text == pose; });
        if (!handed.empty() && end != handed.end())
            handedError.add(end->ms - handed.front().ms - 1000.0);
        // The move as the user sees it: from its start (the first step handed over at the
        // line's tick) until the exact pose stands at the board.
        if (!handed.empty())
            moveEnd.add(got.back().ms - handed.front().ms - 1000.0);
        steps.add(double(got.size()) / 4);
        w.close();
    }
    endError.print("exact pose's arrival against T (1000 ms)", "ms");
    handedError.print("exact pose handed to the library against T", "ms");
    moveEnd.print("move's start to the pose at the board, against T", "ms");
    steps.print("steps that reached the board", "");
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList parts = app.arguments().mid(1);
    const bool busy = parts.removeAll(QStringLiteral("--busy")) > 0;
    int rounds = 5;
    for (const QString &part : parts) {
        if (part.startsWith(QLatin1String("--rounds=")))
            rounds = part.mid(9).toInt();
    }
    const auto wanted = [&parts](const char *part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    BusyCores cores(busy);
    std::printf("kxsim --pace 9600, %d runs%s\n", rounds,
                busy ? ", both cores kept busy by two spinning processes" : "");
    if (wanted("window20") || wanted("player20"))
        std::printf("Runner at 20 ms over 1000 lines:\n");
    if (wanted("window20"))
        period20(false, rounds);
    if (wanted("player20"))
        period20(true, rounds);
    if (wanted("timed4")) {
        std::printf("A 4-channel line timed 1000 ms, played by the window:\n");
        timedFour(rounds);
    }
    if (wanted("drag500")) {
        std::printf("Runner at 500 ms while a slider is dragged (a change every 5 ms):\n");
        dragGaps(rounds);
    }
    return 0;
}
