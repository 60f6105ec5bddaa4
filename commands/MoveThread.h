// A thread of the engine's own that plays timed moves: each step goes to the board at its time
// on the steady clock, whatever the thread that started the move is doing. What went out, and
// the move's end, are reported back to the starting thread through queued calls.
#pragma once

#include "TimedMove.h"

#include <QMutex>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>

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

    // A runner line sent from the thread at `due` (AbsoluteTimer::steadyNow()), once the text
    // named by `after` has left the library's queue (0: at once): a busy starting thread does
    // not hold it up. One at a time; arming again replaces it.
    void armLine(int64_t due, const QByteArray &bytes, uint64_t after);
    struct ArmedLine {
        bool sent = false;
        uint64_t ticket = 0;
    };
    // Ends the armed line and tells whether it went out; nothing is sent after this returns.
    ArmedLine takeLine();
    // Ends the armed line unless it went out already (true then: it stays to be taken).
    bool keepLineIfSent();

private:
    friend class MovePlayer;
    bool isCurrent(quint64 move);
    // Sends under the lock unless the move was cancelled (false then), and keeps the step for
    // its report.
    bool sendIfCurrent(quint64 move, const MotionStep &step, uint64_t &ticket);
    // On this object's thread: reports what was sent since the last time.
    void reportSent();
    bool sendLineIfCurrent(quint64 line, const QByteArray &bytes);

    Send m_send;
    WireFree m_wireFree;
    Stepped m_stepped;
    Ended m_ended;
    QMutex m_sendLock;
    quint64 m_current = 0;
    QList<Sent> m_unreported;
    quint64 m_currentLine = 0;
    ArmedLine m_line;
    QThread m_thread;
    MovePlayer *m_player = nullptr;
};
