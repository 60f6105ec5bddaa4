// Timing a move's steps with a precise single-shot timer to each step's due time.
#include "LineMotion.h"

#include <algorithm>
#include <chrono>
#include <utility>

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
    connect(&m_timer, &QTimer::timeout, this, [this] { run([this] { wake(); }); });
}

LineMotion::~LineMotion() {
    if (!m_thread)
        return;
    // Whoever hears of steps may be gone already: nothing is reported now.
    m_thread->setReports({}, {});
    m_thread->cancel();
}

bool LineMotion::begin(const QString &line, const ChannelPose &from, const WireBudget &budget,
                       const MoveStart &start) {
    const std::optional<TimedLine> timed = parseTimedLine(line);
    if (!timed)
        return false;
    stop();
    m_lastTicket = start.after;
    m_targets = timed->targets;
    m_move.emplace(*timed, from, m_clock(), budget, MotionCurve::Cosine, start);
    // The first step goes from here at once; the rest from the engine's thread when there is one.
    wake();
    if (m_thread && m_move) {
        m_timer.stop();
        m_playing = m_thread->play(*m_move, m_lastTicket, m_limit ? m_limit() : MoveThread::Limit{},
                                   m_clock);
    }
    return true;
}

void LineMotion::playOn(MoveThread *thread, std::function<MoveThread::Limit()> limit,
                        std::function<void(const MotionStep &, uint64_t)> stepped) {
    m_thread = thread;
    m_limit = std::move(limit);
    m_stepped = std::move(stepped);
    if (!m_thread)
        return;
    // Reports of a move stopped or replaced meanwhile are dropped.
    m_thread->setReports(
        [this](quint64 move, const MotionStep &step, uint64_t ticket) {
            if (move != m_playing || !m_move)
                return;
            m_lastTicket = ticket;
            if (m_stepped)
                run([this, step, ticket] { m_stepped(step, ticket); });
        },
        [this](quint64 move) {
            if (move != m_playing || !m_move)
                return;
            m_playing = 0;
            m_move.reset();
            run([this] { emit ended(); });
        });
}

void LineMotion::run(const std::function<void()> &call) {
    if (m_deliver)
        m_deliver(call);
    else
        call();
}

bool LineMotion::drives(int channel) const {
    return m_move &&
           std::any_of(m_targets.cbegin(), m_targets.cend(),
                       [channel](const ChannelPosition &t) { return t.channel == channel; });
}

std::optional<ChannelPose> LineMotion::pose() const {
    if (!m_move)
        return std::nullopt;
    return m_move->pose();
}

void LineMotion::stop() {
    m_timer.stop();
    if (m_playing != 0) {
        // The steps that went out before the move stopped count: the views follow them.
        const quint64 playing = std::exchange(m_playing, 0);
        for (const MoveThread::Sent &sent : m_thread->cancel()) {
            if (sent.move != playing)
                continue;
            m_lastTicket = sent.ticket;
            if (m_stepped)
                m_stepped(sent.step, sent.ticket);
        }
    }
    m_playing = 0;
    m_move.reset();
}

void LineMotion::wake() {
    // A move on the engine's thread is woken there.
    if (!m_move || m_playing != 0)
        return;
    const qint64 now = m_clock();
    const std::optional<qint64> dueStep = m_move->nextStepUs();
    if (dueStep && *dueStep <= now && m_lastTicket != 0 && m_wireFree &&
        !m_wireFree(m_lastTicket)) {
        // Asked again well within one command's time on the wire.
        m_timer.start(wireFreePollMs);
        return;
    }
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
