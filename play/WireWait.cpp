// Waiting until the device library's queue is empty.
#include "WireWait.h"

#include "kxlink.h"

#include <QTimer>

namespace play {

namespace {

// Shorter than one command on the wire at 9600 baud (about 9.4 ms), so little time is lost.
constexpr int pollMs = 2;

} // namespace

void whenQueueEmpty(QObject *context, std::function<void(int32_t result)> done) {
    auto *timer = new QTimer(context);
    timer->setInterval(pollMs);
    auto check = [timer, done = std::move(done)] {
        const int32_t pending = kx_pending();
        if (pending > 0)
            return;
        timer->stop();
        timer->deleteLater();
        done(pending < 0 ? pending : KX_OK);
    };
    QObject::connect(timer, &QTimer::timeout, context, check);
    timer->start();
}

} // namespace play
