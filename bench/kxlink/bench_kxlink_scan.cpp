// How long the program's scan of ports 1 to 20 takes with the real link
// library, without a board and with the virtual board on port 15.
#include "KxSimProcess.h"
#include "ScanLoop.h"
#include "SilentPty.h"
#include "kxlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Runs the scan `rounds` times with the ports set up by `setUp`; prints the figures.
void measure(const char *name, int rounds, int expectedPort, const std::function<void()> &setUp) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        // Clears all 20 ports first, because setUp names only the ports it needs and paths from
        // the previous round or measurement would otherwise still be scanned.
        for (int port = 1; port <= 20; ++port)
            setPortDevice(port, QString());
        setUp();
        QElapsedTimer timer;
        timer.start();
        // Only the scan lies between the timer's start and its reading; setting up the ports and
        // kx_exit are not counted.
        const int found = scanLikeTheProgram(9600);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Comes before the check, so the early return for a wrong port also leaves the library
        // shut down.
        kx_exit();
        if (found != expectedPort) {
            std::printf("%-46s found port %d, expected %d\n", name, found, expectedPort);
            return;
        }
    }
    // Sorting puts the median at index size / 2: the second of 3 rounds, and the upper of the two
    // middle values (index 10) of 20.
    std::sort(times.begin(), times.end());
    std::printf("%-46s min %8.2f  median %8.2f  max %8.2f ms  (%d rounds)\n", name, times.front(),
                times[times.size() / 2], times.back(), rounds);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    if (!dir.isValid() || !board.start()) {
        std::fprintf(stderr, "cannot start kxsim: %s\n", qPrintable(board.errorText()));
        return 1;
    }
    // Held until main ends, because the set-ups below hand out the slave paths again on each
    // round; port n uses entry n - 1.
    std::vector<std::unique_ptr<SilentPty>> silent;
    for (int i = 0; i < 20; ++i)
        silent.push_back(std::make_unique<SilentPty>());

    std::printf("Scan of ports 1 to 20 as the program does it (kx_init, 1 ms, "
                "kx_detect_device, kx_exit):\n");
    measure("no board, every port empty", 20, 0, [] {});
    measure("no board, every port a missing path", 20, 0, [&] {
        for (int port = 1; port <= 20; ++port)
            setPortDevice(port, dir.filePath(QStringLiteral("missing%1").arg(port)));
    });
    measure("no board, every port a silent pty", 3, 0, [&] {
        for (int port = 1; port <= 20; ++port)
            setPortDevice(port, silent[port - 1]->slavePath());
    });
    measure("board on 15, other ports empty", 20, 15, [&] { setPortDevice(15, board.ptyPath()); });
    measure("board on 15, ports 1 to 14 silent ptys", 3, 15, [&] {
        for (int port = 1; port <= 14; ++port)
            setPortDevice(port, silent[port - 1]->slavePath());
        setPortDevice(15, board.ptyPath());
    });
    measure("board on 15, paced at 9600 baud", 20, 15, [&] {
        // The set-up runs once a round, so the static board is started by the first call and kept
        // for the rest. An empty pty path means that it has not started yet, and the starting time
        // stays outside the timed scan.
        static KxSimProcess paced(QStringLiteral(KXSIM_PATH));
        if (paced.ptyPath().isEmpty())
            paced.start({QStringLiteral("--pace"), QStringLiteral("9600")});
        setPortDevice(15, paced.ptyPath());
    });
    return 0;
}
