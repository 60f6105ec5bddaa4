// Timing a move's steps with a precise single-shot timer to each step's due time.
#include "LineMotion.h"

#include <chrono>

namespace {

qint64 steadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

LineMotion::LineMotion(Send send, Clock clock, QObject *parent)
    : QObject(parent), m_send(std::move(send)),
      m_clock(clock ? std::move(clock) : Clock(steadyMicroseconds)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_deliver)
            m_deliver([this] { wake(); });
        else
            wake();
    });
}

bool LineMotion::begin(const QString &line, const ChannelPose &from, const WireBudget &budget) {
    const std::optional<TimedLine> timed = parseTimedLine(line);
    if (!timed)
        return false;
    m_timer.stop();
    m_lastTicket = 0;
    m_move.emplace(*timed, from, m_clock(), budget);
    wake();
    return true;
}

std::optional<ChannelPose> LineMotion::pose() const {
    if (!m_move)
        return std::nullopt;
    return m_move->pose();
}

void LineMotion::stop() {
    m_timer.stop();
    m_move.reset();
}

void LineMotion::wake() {
    if (!m_move)
        return;
    const qint64 now = m_clock();
    if (const std::optional<MotionStep> step = m_move->takeDue(now)) {
        try {
            m_lastTicket = m_send(*step);
        } catch (...) {
            // The move goes on with its next step; the error is the caller's to show.
            m_timer.start(0);
            throw;
        }
        // The send may have stopped the move (Stop from a nested event loop).
        if (!m_move)
            return;
    }
    if (m_move->finished(now)) {
        m_move.reset();
        emit ended();
        return;
    }
    const qint64 dueUs = m_move->nextStepUs().value_or(m_move->endUs());
    m_timer.start(int(std::max<qint64>(0, (dueUs - now + 999) / 1000)));
}
