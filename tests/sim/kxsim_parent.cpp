// A parent of the virtual board for a test to kill: starts kxsim through the test harness with
// the arguments after the first (kxsim's path), prints the board's process id and its pty, and
// runs until it is killed.
#include "KxSimProcess.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    KxSimProcess board(QString::fromLocal8Bit(argv[1]));
    if (!board.start(QCoreApplication::arguments().mid(2))) {
        std::fprintf(stderr, "%s\n", qPrintable(board.errorText()));
        return 1;
    }
    std::printf("%lld %s\n", static_cast<long long>(board.process().processId()),
                qPrintable(board.ptyPath()));
    std::fflush(stdout);
    return app.exec();
}
