// A speed-limited slider move through the real main window against the paced virtual board:
// channel 3 may move 1000 µs a second and is sent from 1000 to 2000 µs. Printed: the time from
// the slider's change to the exact target at the board (1000 ms planned), the in-betweens the
// board received, and the share of that time the wire stood idle; min/median/max over runs.
#include "KxSimProcess.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr double commandMs = 9 * 10 * 1000.0 / 9600; // one command on the wire

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char *name, const char *unit) {
        std::sort(values.begin(), values.end());
        std::printf("  %-40s min %7.1f  median %7.1f  max %7.1f %s\n", name, values.front(),
                    values[values.size() / 2], values.back(), unit);
    }
};

// The board's timestamps are CLOCK_MONOTONIC milliseconds, as the steady clock here.
double monotonicMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void waitMs(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString dword(int value) {
    return QStringLiteral("dword:%1").arg(uint32_t(value), 8, 16, QChar(u'0'));
}

// The planner keeps the speed by itself: a position the wire's governor had to cut fails the run.
quint64 totalCuts = 0;

void move(Figures &toTarget, Figures &inBetweens, Figures &idle, Figures &cuts) {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    if (!board.start({"--pace", "9600", "--timestamps"}))
        qFatal("kxsim: %s", qPrintable(board.errorText()));
    mapOnlyPort(3, board.ptyPath());
    WindowFixture fixture;
    fixture.writeRegistry(
        WindowFixture::standardValues() +
        QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\r\n"
                       "\"Min3\"=%1\r\n\"Max3\"=%2\r\n\"Home3\"=%3\r\n\"Speed3\"=%4\r\n")
            .arg(dword(500), dword(2500), dword(1500), dword(1000)));
    TMainForm &w = fixture.start();
    // The slider's channel is the one whose slider has the focus.
    w.show();
    if (!QTest::qWaitForWindowActive(&w))
        qFatal("the window did not show");
    w.ComboBoxPort->SetItemIndex(3);
    w.ButtonComOpen->click();
    if (!w.IsConnected())
        qFatal("not connected");
    w.TrackBar4->setFocus();
    // The first command after connecting goes out as it is: the start of the move.
    w.TrackBar4->SetPosition(1000);
    if (!board.waitForLogLines(1))
        qFatal("the board received nothing");
    waitMs(100);
    const qsizetype before = board.logLines().size();

    const double startMs = monotonicMs();
    w.TrackBar4->SetPosition(2000);
    QElapsedTimer limit;
    limit.start();
    while (!board.logLines().last().endsWith(QLatin1String("#03P2000!")) && limit.elapsed() < 5000)
        waitMs(2);
    const QStringList lines = board.logLines().mid(before);
    if (lines.isEmpty() || !lines.last().endsWith(QLatin1String("#03P2000!")))
        qFatal("the target never arrived");
    const double endMs = lines.last().section(QLatin1Char(' '), 0, 0).toDouble();
    toTarget.add(endMs - startMs);
    inBetweens.add(double(lines.size() - 1));
    idle.add(100.0 * (1.0 - double(lines.size()) * commandMs / (endMs - startMs)));
    cuts.add(double(w.governorCuts()));
    totalCuts += w.governorCuts();
    w.close();
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    constexpr int runs = 7;
    std::printf("A 1000 us move at 1000 us/s through the main window's slider, 9600 baud, kxsim "
                "--pace 9600 (%d runs):\n",
                runs);
    Figures toTarget, inBetweens, idle, cuts;
    for (int run = 0; run < runs; ++run)
        move(toTarget, inBetweens, idle, cuts);
    toTarget.print("slider change -> exact target at board", "ms");
    inBetweens.print("in-betweens received", "");
    idle.print("wire idle during the move", "%");
    cuts.print("positions cut at the wire (governor)", "");
    if (totalCuts != 0) {
        std::fprintf(stderr, "FAIL: the governor cut %llu positions; the planner must cut none\n",
                     static_cast<unsigned long long>(totalCuts));
        return 1;
    }
    return 0;
}
