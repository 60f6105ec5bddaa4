// Opens a device path through the connection with the real device library and prints the
// reason lines of the failure, one a line; exit status 0 when the device opened, 1 when not.
// Run by test_open_failure, also as another user.
#include "BoardConnection.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    BoardConnection connection;
    if (connection.openPath(QString::fromLocal8Bit(argv[1]), 9600)) {
        connection.close();
        return 0;
    }
    for (const QString &line : failureReasonLines(connection.lastFailure()))
        std::printf("%s\n", qPrintable(line));
    return 1;
}
