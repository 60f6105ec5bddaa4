// Plays a sequence file's lines with the window's runner.
#include "Player.h"

#include "WireWait.h"

namespace play {

Player::Player(BoardConnection &connection, const QStringList &lines, const SequenceFile &file,
               int intervalMs, bool loop, StatusOutput &status, QObject *parent)
    : QObject(parent), m_connection(connection), m_lines(lines), m_file(file), m_loop(loop),
      m_status(status), m_ticker(this), m_runner(*this, m_ticker, m_runIndex, m_loop, this) {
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
    if (!m_stopped && m_connection.isConnected())
        m_runner.tick();
}

bool Player::lineWaiting(LineTicket ticket) {
    return m_connection.waiting(BoardConnection::Ticket(ticket));
}

void Player::highlightLine(int k) {
    m_shownLine = k;
    if (k == 0)
        ++m_round;
}

void Player::showCommand(const QString &command) {
    m_status.lineSent(m_shownLine + 1, lineCount(), m_loop ? m_round : 0, command);
}

// Lines with a NUL byte were refused before the port was opened. A text that waits because the
// device is slow stays queued and goes out later.
LineTicket Player::send(const QString &command) {
    return m_connection.send(m_file.wireBytes(command));
}

void Player::runnerEnded() {
    // Done once the last line has left the library's queue; closing the port then lets what
    // the system holds go out.
    whenQueueEmpty(this, m_connection, [this] {
        if (m_stopped || !m_connection.isConnected())
            return;
        stop();
        emit finished();
    });
}

} // namespace play
