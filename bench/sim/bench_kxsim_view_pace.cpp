// How long the virtual board takes to consume a stream of commands at its --pace rate, with and
// without its window: the window must not slow the reading. Without a display the window draws
// offscreen.
#include "KxSimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray commands(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray("#") + QByteArray::number(i % 16).rightJustified(2, '0') + "P" +
                 QByteArray::number(500 + (i * 37) % 2001).rightJustified(4, '0') + "!";
    return bytes;
}

// One stream, from the first byte written to the last command in the log, as a share of the
// time the bytes take on the wire; negative when it failed.
double streamOnce(const QStringList &arguments, long baud, const QByteArray &bytes) {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    if (!board.start(arguments + QStringList{"--pace", QString::number(baud)}))
        return -1;
    // Let the window come up before the stream starts.
    QThread::msleep(500);
    const int fd = ::open(board.ptyPath().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    if (fd < 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    // Every byte in the log, however the lines were split (a writer held up past the idle gap
    // splits a command).
    bool done = false;
    while (!done && timer.elapsed() < 60000) {
        done = board.logLines().join(QString()).size() >= bytes.size();
        if (!done)
            QThread::usleep(500);
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    board.stop(SIGTERM);
    const double wire = double(bytes.size()) * 10.0 / double(baud);
    return done ? elapsed / wire * 100.0 : -1;
}

void measure(const char *name, const QStringList &arguments, long baud, int count, int rounds) {
    const QByteArray bytes = commands(count);
    std::vector<double> shares;
    for (int round = 0; round < rounds; ++round) {
        const double share = streamOnce(arguments, baud, bytes);
        if (share < 0) {
            std::printf("%-34s failed\n", name);
            return;
        }
        shares.push_back(share);
    }
    std::sort(shares.begin(), shares.end());
    std::printf("%-34s %6ld baud %5d commands: min %6.1f  median %6.1f  max %6.1f %% of the "
                "wire time (%d rounds)\n",
                name, baud, count, shares.front(), shares[shares.size() / 2], shares.back(),
                rounds);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::printf("Commands written at once; the board reads them at its --pace rate\n");
    for (const auto &[baud, count] : {std::pair{9600L, 300}, std::pair{115200L, 3000}}) {
        measure("kxsim", {}, baud, count, 5);
        measure("kxsim --view", {QStringLiteral("--view")}, baud, count, 5);
    }
    return 0;
}
