// Timed moves played on a thread of their own.
#include "MoveThread.h"

#include "AbsoluteTimer.h"
#include "TimedLine.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace {

constexpr int64_t nsPerMs = 1000000;

} // namespace

// Lives on the move thread: one move at a time, woken by a precise timer at each step's time.
class MovePlayer : public QObject {
public:
    explicit MovePlayer(MoveThread &owner) : m_owner(owner) {
        // A child moves to the thread with its player.
        m_timer.setParent(this);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &MovePlayer::wake);
        m_lineTimer.setParent(this);
        m_lineTimer.setSingleShot(true);
        m_lineTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_lineTimer, &QTimer::timeout, this, &MovePlayer::wakeAhead);
    }

    // New lines to go ahead, or the ones there dropped: looks again at once.
    void aheadChanged() { wakeAhead(); }

    void play(quint64 number, const TimedMove &move, uint64_t lastTicket, MoveThread::Limit limit,
              MoveThread::Clock clock) {
        m_number = number;
        m_move.emplace(move);
        m_lastTicket = lastTicket;
        m_limit = std::move(limit);
        m_clock = std::move(clock);
        wake();
    }

private:
    void wake() {
        if (!m_move)
            return;
        if (!m_owner.isCurrent(m_number)) {
            m_move.reset();
            return;
        }
        const qint64 now = m_clock();
        const std::optional<qint64> dueStep = m_move->nextStepUs();
        // A step of several channels is newest-wins like a single command: while the step
        // before still waits in the library's queue, the due one is held, and the newest goes
        // once the wire frees.
        if (dueStep && *dueStep <= now && m_lastTicket != 0 && !m_owner.m_wireFree(m_lastTicket)) {
            m_timer.start(MoveThread::wireFreePollMs);
            return;
        }
        if (std::optional<MotionStep> step = m_move->takeDue(now)) {
            const QString text = m_limit ? m_limit(step->text) : step->text;
            if (text != step->text) {
                step->text = text;
                step->positions = boardPositions(text);
            }
            uint64_t ticket = 0;
            if (!m_owner.sendIfCurrent(m_number, *step, ticket)) {
                m_move.reset();
                return;
            }
            m_lastTicket = ticket;
            report([owner = &m_owner] { owner->reportSent(); });
        }
        if (m_move->finished(now)) {
            m_move.reset();
            report([owner = &m_owner, number = m_number] {
                if (owner->m_ended)
                    owner->m_ended(number);
            });
            return;
        }
        const qint64 dueUs = m_move->nextStepUs().value_or(m_move->endUs());
        waitThen(m_timer, (dueUs - now) * 1000);
    }

    // The system's timers count whole milliseconds and may wake a little late: they wait until
    // shortly before the due time, a precise sleep does the rest, and the timer's own wake-up
    // follows at once (through the event loop, so a long move of short steps never nests).
    static void waitThen(QTimer &timer, int64_t ns) {
        if (ns > MoveThread::preciseWaitNs) {
            // At least a whole millisecond: a zero timer would spin until the precise part.
            timer.start(std::max(1, int((ns - MoveThread::preciseWaitNs) / nsPerMs)));
            return;
        }
        if (ns > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
        timer.start(0);
    }

    // Sends every line ahead that is due and whose predecessor has left the library's queue.
    void wakeAhead() {
        while (const std::optional<MoveThread::AheadNext> next = m_owner.nextAhead()) {
            const int64_t early = next->due - AbsoluteTimer::steadyNow();
            if (early > MoveThread::preciseWaitNs) {
                waitThen(m_lineTimer, early);
                return;
            }
            if (early > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(early));
            if (next->after != 0 && !m_owner.m_wireFree(next->after)) {
                m_lineTimer.start(MoveThread::wireFreePollMs);
                return;
            }
            if (m_owner.sendAhead(next->id, AbsoluteTimer::steadyNow()))
                report([owner = &m_owner] {
                    if (owner->m_aheadReport)
                        owner->m_aheadReport();
                });
        }
    }

    // Runs on the owner's thread, where the reports are read: set there, never here.
    void report(std::function<void()> call) {
        QMetaObject::invokeMethod(&m_owner, std::move(call), Qt::QueuedConnection);
    }

    MoveThread &m_owner;
    QTimer m_timer;
    quint64 m_number = 0;
    std::optional<TimedMove> m_move;
    uint64_t m_lastTicket = 0;
    MoveThread::Limit m_limit;
    MoveThread::Clock m_clock;

    QTimer m_lineTimer;
};

MoveThread::MoveThread(Send send, WireFree wireFree, QObject *parent)
    : QObject(parent), m_send(std::move(send)), m_wireFree(std::move(wireFree)) {
    m_thread.setObjectName(QStringLiteral("orvn-moves"));
    m_player = new MovePlayer(*this);
    m_player->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_player, &QObject::deleteLater);
    m_thread.start(QThread::TimeCriticalPriority);
}

MoveThread::~MoveThread() {
    cancel();
    dropAhead();
    m_thread.quit();
    m_thread.wait();
}

quint64 MoveThread::play(const TimedMove &move, uint64_t lastTicket, Limit limit, Clock clock) {
    quint64 number = 0;
    {
        const QMutexLocker lock(&m_sendLock);
        number = ++m_current;
    }
    QMetaObject::invokeMethod(
        m_player,
        [player = m_player, number, move, lastTicket, limit = std::move(limit),
         clock = std::move(clock)] { player->play(number, move, lastTicket, limit, clock); },
        Qt::QueuedConnection);
    return number;
}

QList<MoveThread::Sent> MoveThread::cancel() {
    const QMutexLocker lock(&m_sendLock);
    ++m_current;
    return std::exchange(m_unreported, {});
}

void MoveThread::runAhead(const QList<AheadLine> &lines, uint64_t after, int64_t intervalNs) {
    {
        const QMutexLocker lock(&m_sendLock);
        // A fresh start after a drop; topping up keeps the line before and when it went.
        if (m_aheadFresh) {
            m_aheadAfter = after;
            m_aheadSentAt = 0;
            m_aheadFresh = false;
        }
        m_aheadInterval = std::max<int64_t>(1, intervalNs);
        m_ahead.append(lines);
    }
    QMetaObject::invokeMethod(m_player, &MovePlayer::aheadChanged, Qt::QueuedConnection);
}

QList<MoveThread::AheadSent> MoveThread::takeAheadSent() {
    const QMutexLocker lock(&m_sendLock);
    return std::exchange(m_aheadSent, {});
}

QList<MoveThread::AheadSent> MoveThread::dropAhead() {
    const QMutexLocker lock(&m_sendLock);
    m_ahead.clear();
    m_aheadFresh = true;
    return std::exchange(m_aheadSent, {});
}

std::optional<MoveThread::AheadNext> MoveThread::nextAhead() {
    const QMutexLocker lock(&m_sendLock);
    if (m_ahead.isEmpty())
        return std::nullopt;
    AheadLine &head = m_ahead.first();
    // After a line that went late, the next keeps to the first grid time after it.
    if (m_aheadSentAt != 0 && head.due <= m_aheadSentAt)
        head.due += ((m_aheadSentAt - head.due) / m_aheadInterval + 1) * m_aheadInterval;
    return AheadNext{head.id, head.due, m_aheadAfter};
}

bool MoveThread::sendAhead(quint64 id, int64_t now) {
    const QMutexLocker lock(&m_sendLock);
    if (m_ahead.isEmpty() || m_ahead.first().id != id)
        return false;
    const AheadLine line = m_ahead.takeFirst();
    const uint64_t ticket = m_send(line.bytes);
    m_aheadSent.append({id, ticket});
    // Refused (the board going, a full queue, a scan): the rest waits for the runner's tick.
    if (ticket == 0)
        m_ahead.clear();
    m_aheadAfter = ticket;
    m_aheadSentAt = now;
    return true;
}

void MoveThread::reportSent() {
    QList<Sent> sent;
    {
        const QMutexLocker lock(&m_sendLock);
        sent = std::exchange(m_unreported, {});
    }
    for (const Sent &s : sent) {
        if (m_stepped)
            m_stepped(s.move, s.step, s.ticket);
    }
}

bool MoveThread::isCurrent(quint64 move) {
    const QMutexLocker lock(&m_sendLock);
    return move == m_current;
}

bool MoveThread::sendIfCurrent(quint64 move, const MotionStep &step, uint64_t &ticket) {
    const QMutexLocker lock(&m_sendLock);
    if (move != m_current)
        return false;
    ticket = m_send(step.text.toLatin1());
    m_unreported.append({move, step, ticket});
    return true;
}
