// Plays a sequence file's lines through the motion engine.
#include "Player.h"

#include "WireWait.h"

#include <memory>
#include <utility>

namespace play {

Player::Player(MotionEngine &engine, const QStringList &lines, const SequenceFile &file,
               int intervalMs, bool loop, StatusOutput &status, QObject *parent)
    : QObject(parent), m_engine(engine), m_connection(engine.connection()), m_lines(lines),
      m_file(file), m_loop(loop), m_status(status), m_ticker(this) {
    m_ticker.setInterval(intervalMs);
    m_ticker.onTick = [this] { tick(); };
    // Lines go out as the bytes they were read from.
    m_engine.setListEncoder([this](const QString &text) { return m_file.wireBytes(text); });
    m_engine.attachRunner(*this, m_ticker, m_runIndex, m_loop);
    connect(&m_engine, &MotionEngine::lineRefused, this, &Player::engineRefused);
}

void Player::start() {
    m_engine.runner().start();
    tick();
}

void Player::stop() {
    m_stopped = true;
    m_engine.runner().stop();
}

void Player::tick() {
    if (m_stopped || !m_connection.isConnected())
        return;
    m_inTick = true;
    m_engine.runner().tick();
    m_inTick = false;
    for (const Shown &shown : std::exchange(m_shownInTick, {}))
        m_status.lineSent(shown.number, lineCount(), shown.round, shown.text);
    if (m_refused)
        reportRefused();
}

void Player::engineRefused(int line, MotionEngine::Refusal why, int channel) {
    if (m_refused || m_stopped)
        return;
    m_refused = Refused{line, why, channel};
    if (m_inTick) {
        // The line just shown is the one refused.
        if (!m_shownInTick.isEmpty())
            m_shownInTick.removeLast();
        return;
    }
    // Not from inside the runner's own call.
    QMetaObject::invokeMethod(this, &Player::reportRefused, Qt::QueuedConnection);
}

void Player::reportRefused() {
    if (m_stopped)
        return;
    stop();
    emit lineRefused(m_refused->line, m_lines.value(m_refused->line), m_refused->why,
                     m_refused->channel);
}

void Player::highlightLine(int k) {
    m_shownLine = k;
    if (k == 0)
        ++m_round;
}

void Player::showCommand(const QString &command) {
    if (m_inTick) {
        m_shownInTick.append({m_shownLine + 1, m_loop ? m_round : 0, command});
        return;
    }
    m_status.lineSent(m_shownLine + 1, lineCount(), m_loop ? m_round : 0, command);
}

void Player::runnerEnded() {
    // Done once every ramp stands on its target and the last text has left the library's
    // queue; closing the port then lets what the system holds go out.
    if (m_engine.ramping()) {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&m_engine, &MotionEngine::rampsSettled, this, [this, once] {
            disconnect(*once);
            runnerEnded();
        });
        return;
    }
    whenQueueEmpty(this, m_connection, [this] {
        if (m_stopped || !m_connection.isConnected())
            return;
        stop();
        emit finished();
    });
}

} // namespace play
