// Plays a sequence file's lines with the window's runner.
#include "Player.h"

#include "PlayOptions.h"
#include "WireWait.h"
#include "kxlink.h"

namespace play {

Player::Player(const QStringList &lines, const SequenceFile &file, int intervalMs, bool loop,
               StatusOutput &status, QObject *parent)
    : QObject(parent), m_lines(lines), m_file(file), m_loop(loop), m_status(status), m_ticker(this),
      m_runner(*this, m_ticker, m_runIndex, m_loop, this) {
    m_ticker.setInterval(intervalMs);
    m_ticker.onTick = [this] { tick(); };
}

void Player::start() {
    m_runner.start();
    tick();
}

void Player::stop() {
    m_stopped = true;
    m_runner.stop();
}

void Player::tick() {
    if (!m_stopped && !m_failed)
        m_runner.tick();
}

// Reported from the event loop, so the runner's step that found it ends first.
void Player::failLater(const QString &failure) {
    if (m_failed)
        return;
    m_failed = true;
    m_runner.stop();
    QMetaObject::invokeMethod(
        this,
        [this, failure] {
            if (m_stopped)
                return;
            stop();
            emit finished(ExitNoBoard, failure);
        },
        Qt::QueuedConnection);
}

bool Player::lineWaiting(LineTicket ticket) {
    const int32_t pending = kx_pending();
    if (pending < 0) {
        failLater(QString::fromUtf8(kx_last_error()));
        return true;
    }
    return ticket != 0 && pending != 0;
}

void Player::highlightLine(int k) {
    m_shownLine = k;
    if (k == 0)
        ++m_round;
}

void Player::showCommand(const QString &command) {
    m_status.lineSent(m_shownLine + 1, lineCount(), m_loop ? m_round : 0, command);
}

LineTicket Player::send(const QString &command) {
    const int32_t result = kx_exec(m_file.wireBytes(command).constData());
    // A text that waits because the device is slow stays queued and goes out later.
    if (result < 0 && result != KX_ERR_TIMEOUT)
        failLater(QString::fromUtf8(kx_last_error()));
    return 1;
}

void Player::runnerEnded() {
    if (m_failed)
        return;
    // Done once the last line has left the library's queue; closing the port then lets what
    // the system holds go out.
    whenQueueEmpty(this, [this](int32_t result) {
        if (m_stopped || m_failed)
            return;
        if (result < 0) {
            failLater(QString::fromUtf8(kx_last_error()));
            return;
        }
        stop();
        emit finished(ExitDone, QString());
    });
}

} // namespace play
