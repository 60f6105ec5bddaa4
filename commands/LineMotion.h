// A timed line going out over the event loop: its steps handed to `send` at their times, the
// move over once the line's duration has passed.
#pragma once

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

    // Without a clock the process's steady clock is used.
    explicit LineMotion(Send send, Clock clock = {}, QObject *parent = nullptr);

    // Starts the move of `line` from `from` when the line is timed, sending the step due now;
    // false, and nothing sent, for any other line.
    bool begin(const QString &line, const ChannelPose &from,
               const WireBudget &budget = WireBudget{});
    // True from begin() until the line's duration has passed (or stop()).
    bool moving() const { return m_move.has_value(); }
    // What names the step of this move sent last; 0 before any.
    uint64_t lastTicket() const { return m_lastTicket; }
    // Where the move has sent each channel so far.
    std::optional<ChannelPose> pose() const;
    // Nothing more is sent; the channels stay where the last step put them.
    void stop();

    // Sends what is due now and sets the timer for what follows; the timer calls it.
    void wake();
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // How the timer's wake-ups are run (the window's go through its error guard); directly
    // when unset.
    void setDeliver(std::function<void(const std::function<void()> &)> deliver) {
        m_deliver = std::move(deliver);
    }

signals:
    // The line's duration has passed: the next line may go.
    void ended();

private:
    Send m_send;
    Clock m_clock;
    std::function<void(const std::function<void()> &)> m_deliver;
    std::optional<TimedMove> m_move;
    uint64_t m_lastTicket = 0;
    QTimer m_timer;
};
