// The main window's memory over many connects and disconnects on a chosen port against the
// virtual board with the real device library: the resident size after a warm-up and after each
// block of cycles. More than 1 KiB a cycle in all is over the budget: the program exits 1.
// `--cycles N` (1,000 by default); `--busy` keeps both cores busy with two spinning processes.
#include "BenchSupport.h"
#include "KxSimProcess.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

// Resident set size in KiB, from /proc/self/status.
long residentKiB() {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Lets queued events (the scan's and the library's) run for a moment, sleeping.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool cycle(TMainForm &window) {
    window.ButtonComOpen->click();
    if (!window.IsConnected())
        return false;
    window.ButtonComClose->click();
    settle(0);
    return !window.IsConnected();
}

} // namespace

int main(int argc, char **argv) {
    showOnlyCriticalMessages();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool busy = args.contains(QStringLiteral("--busy"));
    const qsizetype at = args.indexOf(QStringLiteral("--cycles"));
    const int cycles = at >= 0 ? args.value(at + 1).toInt() : 1000;
    if (cycles < 1)
        return 2;

    BusyLoops busyLoops;
    if (busy)
        busyLoops.start();

    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    if (!board.start()) {
        std::fprintf(stderr, "kxsim: %s\n", qPrintable(board.errorText()));
        return 1;
    }
    mapOnlyPort(3, board.ptyPath());
    WindowFixture fixture;
    TMainForm &window = fixture.start();
    window.show();
    window.ComboBoxPort->SetItemIndex(3);

    // The first cycles load what stays loaded (the serial port's plug-ins, fonts, caches).
    for (int i = 0; i < 20; ++i) {
        if (!cycle(window)) {
            std::fprintf(stderr, "connect failed in the warm-up\n");
            return 1;
        }
    }
    malloc_trim(0);
    const long before = residentKiB();
    std::printf("%d connect and disconnect cycles against the virtual board, %s, load average "
                "%.2f:\n",
                cycles, busy ? "both cores kept busy" : "quiet", loadAverage());
    std::printf("  %-28s %8ld KiB\n", "resident after warm-up", before);
    const int block = std::max(1, cycles / 4);
    long after = before;
    for (int i = 1; i <= cycles; ++i) {
        if (!cycle(window)) {
            std::fprintf(stderr, "cycle %d: connect failed\n", i);
            return 1;
        }
        if (i % block == 0 || i == cycles) {
            malloc_trim(0);
            const long now = residentKiB();
            after = now;
            std::printf("  after %5d cycles %9ld KiB  (%+ld KiB, %+.2f KiB a cycle)\n", i, now,
                        now - before, double(now - before) / i);
        }
    }
    window.close();
    busyLoops.stop();
    const bool withinBudget = after - before <= cycles;
    if (!withinBudget)
        std::printf("over the budget of 1 KiB a cycle\n");
    return withinBudget ? 0 : 1;
}
