// What still reaches the board after kx_drop (Stop), against the virtual board reading at 1200 and
// at 9600 baud while the library runs at 9600: a slider stream of 300 changes a second for a while,
// then kx_drop; counts the texts logged after the drop and how long after it the last one came.
#include "KxSimProcess.h"
#include "kxlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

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

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = 5;
    for (int streamMs : {1000, 3000}) {
        for (int pace : {9600, 1200}) {
            Figures commands, lastMs, sent;
            for (int round = 0; round < rounds; ++round)
                if (!runOnce(pace, streamMs, commands, lastMs, sent))
                    return 1;
            std::printf("board reading at %d baud, library at 9600, %d ms of 300 changes/s, "
                        "%d runs:\n",
                        pace, streamMs, rounds);
            commands.print("texts arriving after kx_drop", "");
            lastMs.print("last arrival after kx_drop", "ms");
            sent.print("texts arrived before kx_drop", "");
        }
    }
    return 0;
}
