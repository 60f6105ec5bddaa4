// Channels that move within their speed and acceleration: each one's ramp from where it stands
// to its newest target, and the in-betweens that carry it to the board, handed over one at a
// time whenever the wire has taken the one before, the exact target last. The ramps keep their
// own clock: it never runs more than one wire step ahead of the last text handed over, so a late
// wake-up or a busy wire makes the move end later, never a step larger than the speed allows.
#pragma once

#include "RampPlanner.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class ChannelRamps : public QObject {
    Q_OBJECT
public:
    static constexpr int channelCount = 16;
    // Microseconds on a steady clock.
    using Clock = std::function<qint64()>;
    // Hands a step's text to the board; returns what names it in the library's queue (0:
    // nothing was queued, and every ramp stops where the texts before put it).
    using Send = std::function<uint64_t(const QString &)>;
    // True while the text of that ticket still waits in the library's queue.
    using Waiting = std::function<bool(uint64_t)>;

    // Without a clock the process's steady clock is used.
    ChannelRamps(Send send, Waiting waiting, Clock clock = {}, QObject *parent = nullptr);

    // Whether the channel's position on the board is known (something went out to it since
    // the connection opened): only then can a move start from it.
    bool known(int channel) const;
    // The position last sent to the channel; nullopt when not known.
    std::optional<int> position(int channel) const;
    // The channel was sent `position` outside a ramp: it stands there, and any ramp it had ends.
    void placed(int channel, int position);

    // Sends the channel toward `target` within `limits`, from where its ramp stands now (a
    // changed target mid-ramp keeps the speed it has). Only for a known channel.
    void moveTo(int channel, int target, const RampLimits &limits);
    bool moving(int channel) const;
    // How fast the channel moves (µs per second) as the last text handed over reaches the board;
    // 0 without a ramp.
    double velocity(int channel) const;
    // Where the channel's ramp is headed; nullopt when it has none.
    std::optional<int> target(int channel) const;
    // Where a move of the channel would start now and at what speed; nullopt when not known.
    std::optional<RampState> state(int channel) const;
    bool active() const;
    // Every ramp ends where its last in-between handed over put it; positions stay known.
    void stop();
    // The same, and no position is known any more (the connection closed or a new one opened).
    void forget();
    // The channel's position is no longer known (nothing that left is known to have reached it).
    void forget(int channel);

    // Hands over the next in-between when the wire is free, and sets the timer for the next;
    // the timer calls it.
    void wake();
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setBudget(const WireBudget &budget) { m_budget = budget; }
    // The ticket of the last in-between handed over (0 before any).
    uint64_t lastTicket() const { return m_lastTicket; }

signals:
    // Every channel stands on its target: nothing more will be sent.
    void settled();

private:
    struct Channel {
        std::optional<int> sent;
        std::optional<Ramp> ramp;
        qint64 startUs = 0;
    };
    static RampState stateAt(const Channel &channel, qint64 atUs);
    int movingCount() const;
    qint64 stepUs() const;
    qint64 stepAllowedUs() const;
    qint64 spanUs(qint64 commands) const;
    qint64 nextArrivalUs(qint64 step) const;

    Send m_send;
    Waiting m_waiting;
    Clock m_clock;
    WireBudget m_budget;
    std::array<Channel, channelCount> m_channels{};
    uint64_t m_lastTicket = 0;
    // The channels the last text handed over moved.
    std::array<bool, channelCount> m_inLastText{};
    // When the last text handed over is due at the board, on the ramps' clock; set while a ramp
    // runs.
    std::optional<qint64> m_arrivalUs;
    // Counts stop() and forget(): a send that ran either (a lost board) ends the wake-up there.
    quint64 m_generation = 0;
    QTimer m_timer;
};
