// Timed moves played on a thread of their own.
#include "MoveThread.h"

#include "AbsoluteTimer.h"
#include "TimedLine.h"

#include <QMutexLocker>
#include <QTimer>

#include <optional>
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
        connect(&m_lineTimer, &QTimer::timeout, this, &MovePlayer::wakeLine);
    }

    void armLine(quint64 number, int64_t due, const QByteArray &bytes, uint64_t after) {
        m_lineNumber = number;
        m_lineDue = due;
        m_lineBytes = bytes;
        m_lineAfter = after;
        m_lineArmed = true;
        wakeLine();
    }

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
        m_timer.start(int(std::max<qint64>(0, (dueUs - now + 999) / 1000)));
    }

    // The system's timers count whole milliseconds: wake at the last whole one before the due
    // time and, if that is early, once more for the rest.
    void wakeLine() {
        if (!m_lineArmed)
            return;
        const int64_t early = m_lineDue - AbsoluteTimer::steadyNow();
        if (early > 0) {
            m_lineTimer.start(int((early + nsPerMs - 1) / nsPerMs));
            return;
        }
        if (m_lineAfter != 0 && !m_owner.m_wireFree(m_lineAfter)) {
            m_lineTimer.start(MoveThread::wireFreePollMs);
            return;
        }
        m_lineArmed = false;
        m_owner.sendLineIfCurrent(m_lineNumber, m_lineBytes);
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
    bool m_lineArmed = false;
    quint64 m_lineNumber = 0;
    int64_t m_lineDue = 0;
    QByteArray m_lineBytes;
    uint64_t m_lineAfter = 0;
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
    takeLine();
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

void MoveThread::armLine(int64_t due, const QByteArray &bytes, uint64_t after) {
    quint64 number = 0;
    {
        const QMutexLocker lock(&m_sendLock);
        number = ++m_currentLine;
        m_line = {};
    }
    QMetaObject::invokeMethod(
        m_player,
        [player = m_player, number, due, bytes, after] {
            player->armLine(number, due, bytes, after);
        },
        Qt::QueuedConnection);
}

MoveThread::ArmedLine MoveThread::takeLine() {
    const QMutexLocker lock(&m_sendLock);
    ++m_currentLine;
    return std::exchange(m_line, {});
}

bool MoveThread::keepLineIfSent() {
    const QMutexLocker lock(&m_sendLock);
    if (m_line.sent)
        return true;
    ++m_currentLine;
    return false;
}

bool MoveThread::sendLineIfCurrent(quint64 line, const QByteArray &bytes) {
    const QMutexLocker lock(&m_sendLock);
    if (line != m_currentLine || m_line.sent)
        return false;
    m_line = {true, m_send(bytes)};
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
