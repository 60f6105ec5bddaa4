// Poses on the wire: how long one line of position commands takes at 9600 baud, and the pace at
// which the runner plays a list of poses at short intervals. The real main window against the
// paced virtual board; min/median/max over several runs.
#include "CommandList.h"
#include "KxSimProcess.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double commandMs = 9 * 10 * 1000.0 / 9600; // one command on the wire

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char *name) {
        std::sort(values.begin(), values.end());
        std::printf("  %-46s min %7.1f  median %7.1f  max %7.1f ms\n", name, values.front(),
                    values[values.size() / 2], values.back());
    }
};

void waitMs(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The arrival times of the position commands the board received, in order.
std::vector<double> arrivals(const KxSimProcess &board) {
    std::vector<double> result;
    for (const QString &line : board.logLines()) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (line.mid(space + 1) != QLatin1String("#?!"))
            result.push_back(line.left(space).toDouble());
    }
    return result;
}

// A list of `lines` poses of `channels` channels each, played once at `intervalMs`: the wire
// time of each line (first byte to last) and the time from one line's end to the next one's.
void play(int channels, int intervalMs, int lines, Figures &lineTime, Figures &period) {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    if (!board.start({"--pace", "9600", "--timestamps"}))
        qFatal("kxsim: %s", qPrintable(board.errorText()));
    mapOnlyPort(3, board.ptyPath());
    WindowFixture fixture;
    TMainForm &w = fixture.start();
    w.ComboBoxPort->SetItemIndex(3);
    w.ButtonComOpen->click();
    if (!w.IsConnected())
        qFatal("not connected");
    QString text;
    for (int k = 0; k < lines; ++k) {
        for (int c = 0; c < channels; ++c)
            text += QStringLiteral("#%1P%2!")
                        .arg(c, 2, 10, QChar(u'0'))
                        .arg(k % 2 ? 1000 + c * 50 : 2000 - c * 50);
        text += QStringLiteral("\r\n");
    }
    w.Commands().setText(text);
    w.CmdLoopRun = false;
    w.MainTimer->SetInterval(intervalMs);
    w.SpeedButtonRunCmd->click();
    QElapsedTimer limit;
    limit.start();
    while (w.MainTimer->Enabled() && limit.elapsed() < 60000)
        waitMs(10);
    if (!board.waitForLogLines(channels * lines, 10000))
        qFatal("the board received too little");
    const std::vector<double> at = arrivals(board);
    for (int k = 0; k < lines; ++k) {
        const double first = at[size_t(k * channels)];
        const double last = at[size_t(k * channels + channels - 1)];
        lineTime.add(last - first + commandMs); // the first command's bytes before its arrival
        if (k > 0)
            period.add(last - at[size_t(k * channels - 1)]);
    }
    w.close();
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    constexpr int runs = 3;
    constexpr int lines = 10;
    std::printf("Poses through the main window, 9600 baud, kxsim --pace 9600 (%d runs of %d "
                "lines):\n",
                runs, lines);
    struct Case {
        int channels;
        int intervalMs;
    };
    for (const Case c : {Case{16, 500}, Case{16, 100}, Case{16, 20}, Case{4, 20}}) {
        Figures lineTime, period;
        for (int run = 0; run < runs; ++run)
            play(c.channels, c.intervalMs, lines, lineTime, period);
        std::printf(" %d channels at an interval of %d ms:\n", c.channels, c.intervalMs);
        lineTime.print("one pose line on the wire");
        period.print("from one pose to the next");
    }
    return 0;
}
