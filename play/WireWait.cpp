// Waiting until texts have left the device library's queue.
#include "WireWait.h"

#include "kxlink.h"

#include <QTimer>

namespace play {

namespace {

// Shorter than one command on the wire at 9600 baud (about 9.4 ms), so little time is lost.
constexpr int pollMs = 2;

// Polls `waiting` (more than 0: still waiting; 0: done; less: an error) until it is done.
void whenDone(QObject *context, std::function<int32_t()> waiting,
              std::function<void(int32_t result)> done) {
    auto *timer = new QTimer(context);
    timer->setInterval(pollMs);
    auto check = [timer, waiting = std::move(waiting), done = std::move(done)] {
        const int32_t result = waiting();
        if (result > 0)
            return;
        timer->stop();
        timer->deleteLater();
        done(result < 0 ? result : KX_OK);
    };
    QObject::connect(timer, &QTimer::timeout, context, check);
    timer->start();
}

} // namespace

void whenQueueEmpty(QObject *context, std::function<void(int32_t result)> done) {
    whenDone(
        context, [] { return kx_pending(); }, std::move(done));
}

void whenTextLeft(QObject *context, uint32_t ticket, std::function<void(int32_t result)> done) {
    whenDone(
        context, [ticket] { return kx_queued(ticket); }, std::move(done));
}

} // namespace play
