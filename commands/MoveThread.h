// A thread of the engine's own that plays timed moves and the runner's lines ahead of the
// window: each step or line goes to the board at its time on the steady clock, whatever the
// thread that started it is doing. What went out, and a move's end, are reported back to the
// starting thread through queued calls.
#pragma once

#include "TimedMove.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class MovePlayer;

class MoveThread : public QObject {
    Q_OBJECT
public:
    // Called on the move thread: both must be safe there.
    using Send = std::function<uint64_t(const QByteArray &)>;
    using WireFree = std::function<bool(uint64_t)>;
    // Keeps a step within the channels' limits; called on the move thread on data of its own.
    using Limit = std::function<QString(const QString &)>;
    // Microseconds on the clock the move was planned on.
    using Clock = std::function<qint64()>;
    using Stepped = std::function<void(quint64 move, const MotionStep &step, uint64_t ticket)>;
    using Ended = std::function<void(quint64 move)>;

    // How often a held step asks whether the wire has freed: well under one command's time on
    // the wire at 9600 baud (about 9.4 ms).
    static constexpr int wireFreePollMs = 1;

    MoveThread(Send send, WireFree wireFree, QObject *parent = nullptr);
    // Stops the move and waits for the thread.
    ~MoveThread() override;

    // Where reports go; they run on this object's thread (set them there). Empty ones drop what
    // is still on its way.
    void setReports(Stepped stepped, Ended ended) {
        m_stepped = std::move(stepped);
        m_ended = std::move(ended);
    }
    // Plays the rest of `move`; `lastTicket` names the step already sent (0: none). Returns
    // the number the reports carry. A move playing meanwhile is cancelled.
    quint64 play(const TimedMove &move, uint64_t lastTicket, Limit limit, Clock clock);
    // A step sent whose report has not run yet.
    struct Sent {
        quint64 move = 0;
        MotionStep step;
        uint64_t ticket = 0;
    };
    // Nothing more of any move is sent once this returns; gives the steps sent but not yet
    // reported (their reports are dropped), so the caller knows where the move stopped.
    QList<Sent> cancel();

    // The runner's lines sent ahead from the thread, each at its due time
    // (AbsoluteTimer::steadyNow()) once the line before it has left the library's queue, so a
    // busy starting thread does not hold them up. A line whose predecessor left late goes at
    // once; the lines after it keep to the grid (due + whole intervals), ticks missed are not
    // made up.
    struct AheadLine {
        quint64 id = 0;
        int64_t due = 0;
        QByteArray bytes;
    };
    struct AheadSent {
        quint64 id = 0;
        uint64_t ticket = 0;
    };
    // Appends to the lines still to go. `after` names the text the first of them waits for
    // when nothing handed before is still to go or untaken (0: none); `intervalNs` is the
    // grid's step.
    void runAhead(const QList<AheadLine> &lines, uint64_t after, int64_t intervalNs);
    // What went out since the last call, in order.
    QList<AheadSent> takeAheadSent();
    // Lines not sent yet are dropped: nothing of them goes out after this returns. Gives what
    // went out and was not taken yet.
    QList<AheadSent> dropAhead();
    // Runs on this object's thread after each line sent ahead (set it there).
    void setAheadReport(std::function<void()> report) { m_aheadReport = std::move(report); }

    // How far ahead of its due time a wait hands over from the system's whole-millisecond
    // timers to a precise sleep.
    static constexpr int64_t preciseWaitNs = 2000000;

private:
    friend class MovePlayer;
    bool isCurrent(quint64 move);
    // Sends under the lock unless the move was cancelled (false then), and keeps the step for
    // its report.
    bool sendIfCurrent(quint64 move, const MotionStep &step, uint64_t &ticket);
    // On this object's thread: reports what was sent since the last time.
    void reportSent();
    // The next line to go ahead, with its due time moved onto the grid after a late line.
    struct AheadNext {
        quint64 id = 0;
        int64_t due = 0;
        uint64_t after = 0;
    };
    std::optional<AheadNext> nextAhead();
    // Sends line `id` unless it was dropped meanwhile (false then).
    bool sendAhead(quint64 id, int64_t now);

    Send m_send;
    WireFree m_wireFree;
    Stepped m_stepped;
    Ended m_ended;
    QMutex m_sendLock;
    quint64 m_current = 0;
    QList<Sent> m_unreported;
    std::function<void()> m_aheadReport;
    QList<AheadLine> m_ahead;
    QList<AheadSent> m_aheadSent;
    uint64_t m_aheadAfter = 0;
    int64_t m_aheadInterval = 1;
    // When the last line ahead went out (0: none since the run-ahead began).
    int64_t m_aheadSentAt = 0;
    // Nothing was handed since the last drop: the next lines start afresh.
    bool m_aheadFresh = true;
    QThread m_thread;
    MovePlayer *m_player = nullptr;
};
