// A timed line going out over the event loop: its steps handed to `send` at their times, the
// move over once the line's duration has passed.
#pragma once

#include "MoveThread.h"
#include "TimedMove.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class LineMotion : public QObject {
    Q_OBJECT
public:
    // Microseconds on a steady clock.
    using Clock = std::function<qint64()>;
    // Hands a step to the board; returns what names it in the library's queue (0: nothing).
    using Send = std::function<uint64_t(const MotionStep &)>;

    // How often a held step asks whether the wire has freed: well under one command's time on
    // the wire at 9600 baud (about 9.4 ms).
    static constexpr int wireFreePollMs = 1;

    // Without a clock the process's steady clock is used.
    explicit LineMotion(Send send, Clock clock = {}, QObject *parent = nullptr);
    // Stops a move playing on the engine's thread; its reports still on their way are dropped.
    ~LineMotion() override;

    // Starts the move of `line` from `from` when the line is timed, sending the step due now;
    // false, and nothing sent, for any other line.
    bool begin(const QString &line, const ChannelPose &from,
               const WireBudget &budget = WireBudget{}, const MoveStart &start = {});
    // True from begin() until the line's duration has passed (or stop()).
    bool moving() const { return m_move.has_value(); }
    // What names the step of this move sent last; 0 before any.
    uint64_t lastTicket() const { return m_lastTicket; }
    // True while the move playing names `channel` among its targets.
    bool drives(int channel) const;
    // Where the move has sent each channel so far.
    std::optional<ChannelPose> pose() const;
    // Nothing more is sent; the channels stay where the last step put them.
    void stop();

    // Sends what is due now and sets the timer for what follows; the timer calls it.
    void wake();
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Whether the step named by a ticket has left the library's queue. While the step sent last
    // still waits, a due step is held back and the newest one goes once the wire frees (the
    // library merges only single position commands; a step of several is merged here). Every
    // step goes at its time when unset.
    void setWireFree(std::function<bool(uint64_t)> wireFree) { m_wireFree = std::move(wireFree); }
    // Plays every step after the first on `thread` (the engine's own), so a busy thread here
    // neither delays a step nor stretches the move. `limit` is asked at each start for what
    // keeps a step within the channels' limits there; `stepped` hears here of each step sent
    // there. pose() then tells only the first step.
    void playOn(MoveThread *thread, std::function<MoveThread::Limit()> limit,
                std::function<void(const MotionStep &, uint64_t)> stepped);
    // How the timer's wake-ups are run (the window's go through its error guard); directly
    // when unset.
    void setDeliver(std::function<void(const std::function<void()> &)> deliver) {
        m_deliver = std::move(deliver);
    }

signals:
    // The line's duration has passed: the next line may go.
    void ended();

private:
    // Through the deliverer when one is set.
    void run(const std::function<void()> &call);

    Send m_send;
    Clock m_clock;
    std::function<void(const std::function<void()> &)> m_deliver;
    std::function<bool(uint64_t)> m_wireFree;
    MoveThread *m_thread = nullptr;
    std::function<MoveThread::Limit()> m_limit;
    std::function<void(const MotionStep &, uint64_t)> m_stepped;
    // The number of the move playing on m_thread; 0 while none does.
    quint64 m_playing = 0;
    std::optional<TimedMove> m_move;
    // The channels the move playing drives.
    QList<ChannelPosition> m_targets;
    uint64_t m_lastTicket = 0;
    QTimer m_timer;
};
