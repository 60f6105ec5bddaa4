// Waiting until texts have left the device library's queue.
#include "WireWait.h"

#include <QTimer>

namespace play {

namespace {

// Shorter than one command on the wire at 9600 baud (about 9.4 ms), so little time is lost.
constexpr int pollMs = 2;

void whenDone(QObject *context, std::function<bool()> waiting, std::function<void()> done) {
    auto *timer = new QTimer(context);
    timer->setInterval(pollMs);
    auto check = [timer, waiting = std::move(waiting), done = std::move(done)] {
        if (waiting())
            return;
        timer->stop();
        timer->deleteLater();
        done();
    };
    QObject::connect(timer, &QTimer::timeout, context, check);
    timer->start();
}

} // namespace

void whenQueueEmpty(QObject *context, BoardConnection &connection, std::function<void()> done) {
    whenDone(
        context, [&connection] { return connection.isConnected() && connection.lineWaiting(); },
        std::move(done));
}

void whenTextLeft(QObject *context, BoardConnection &connection, BoardConnection::Ticket ticket,
                  std::function<void()> done) {
    whenDone(
        context, [&connection, ticket] { return connection.waiting(ticket); }, std::move(done));
}

} // namespace play
