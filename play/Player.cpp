// Plays a sequence file's lines with the window's runner step.
#include "Player.h"

#include "PlayOptions.h"
#include "WireWait.h"
#include "kxlink.h"

namespace play {

Player::Player(const QStringList &lines, const SequenceFile &file, int intervalMs, bool loop,
               StatusOutput &status, QObject *parent)
    : QObject(parent), m_lines(lines), m_file(file), m_loop(loop), m_status(status) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &Player::tick);
}

void Player::start() {
    m_timer.start();
    tick();
}

void Player::stop() {
    m_stopped = true;
    m_timer.stop();
}

void Player::tick() {
    if (m_stopped)
        return;
    runnerTick(*this, m_runIndex, m_loop);
    if (!m_failure.isEmpty())
        fail();
}

void Player::fail() {
    stop();
    emit finished(ExitNoBoard, m_failure);
}

bool Player::previousLineWaiting() {
    const int32_t pending = kx_pending();
    if (pending < 0)
        m_failure = QString::fromUtf8(kx_last_error());
    return pending != 0;
}

void Player::highlightLine(int k) {
    m_shownLine = k;
    if (k == 0)
        ++m_round;
}

void Player::showCommand(const QString &command) {
    m_status.lineSent(m_shownLine + 1, lineCount(), m_loop ? m_round : 0, command);
}

void Player::send(const QString &command) {
    const int32_t result = kx_exec(m_file.wireBytes(command).constData());
    // A text that waits because the device is slow stays queued and goes out later.
    if (result < 0 && result != KX_ERR_TIMEOUT)
        m_failure = QString::fromUtf8(kx_last_error());
}

void Player::stopRunning() {
    m_timer.stop();
    if (m_lastLineSent || !m_failure.isEmpty())
        return;
    m_lastLineSent = true;
    // Done once the last line has left the library's queue; closing the port then lets what
    // the system holds go out.
    whenQueueEmpty(this, [this](int32_t result) {
        if (m_stopped)
            return;
        if (result < 0) {
            m_failure = QString::fromUtf8(kx_last_error());
            fail();
            return;
        }
        stop();
        emit finished(ExitDone, QString());
    });
}

} // namespace play
