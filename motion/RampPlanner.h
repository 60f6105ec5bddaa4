// Moves that keep a channel within its speed and acceleration: where the servo's pulse stands at
// any moment of the move, the steps that carry it over the wire, and how long a timed line must
// last to stay within the limits. Plain arithmetic: no timers, no I/O.
#pragma once

#include "MotionPlan.h"

#include <QList>

#include <array>

// What a channel's pulse may do. 0 means no limit: with no acceleration limit the speed changes
// at once, with no speed limit either the channel jumps to its target.
struct RampLimits {
    int speed = 0; // µs per second
    int accel = 0; // µs per second per second
    // No position outside this range is ever answered; a target outside it is brought within.
    int minimum = 500;
    int maximum = 2500;
};

// Where a channel stands (µs, fractions kept) and how fast it moves (µs per second).
struct RampState {
    double position = 0;
    double velocity = 0;
};

// One channel's move from a state to a target in the least time the limits allow: speed up,
// hold the top speed, slow down (a trapezoid); too short to reach the top speed, only up and
// down (a triangle). A channel moving away from the target, or too fast to stop in time, first
// brakes to a standstill and comes back from there. The move always ends exactly on the target.
class Ramp {
public:
    // Standing at the target, nothing to do.
    explicit Ramp(int target = 500);

    static Ramp plan(RampState start, int target, const RampLimits &limits);

    int target() const { return m_target; }
    // Whole microseconds, rounded up: from then on the channel stands on the target.
    qint64 durationUs() const { return m_durationUs; }
    // The state `elapsedUs` after the start; a move to a changed target starts from here.
    RampState stateAt(qint64 elapsedUs) const;
    // The position to send for that moment: rounded, within the range, the target at the end.
    int positionAt(qint64 elapsedUs) const;

private:
    // A stretch of constant acceleration.
    struct Phase {
        double seconds = 0;
        double position = 0;
        double velocity = 0;
        double acceleration = 0;
    };
    void addPhase(double seconds, double position, double velocity, double acceleration);

    std::array<Phase, 4> m_phases{};
    int m_phaseCount = 0;
    double m_seconds = 0;
    qint64 m_durationUs = 0;
    int m_target;
    int m_minimum = 500;
    int m_maximum = 2500;
};

struct ChannelRamp {
    int channel = 0;
    Ramp ramp;
};

// The steps that carry the ramps to the board, in time order, as MotionPlan's steps: each
// in-between is handed over once the one before has gone out on the wire and carries, for the
// channels that changed, the position for the moment it reaches the board. The last step holds
// every channel's exact target and is handed over just in time to arrive when the longest ramp
// ends (at the start when that is already past). A move too short for an in-between is that last
// step alone.
QList<MotionStep> planRampSteps(const QList<ChannelRamp> &ramps, qint64 startUs,
                                const WireBudget &budget);

// One channel of a timed line: where it starts, where the line sends it, and its limits.
struct TimedTravel {
    int from = 0;
    int to = 0;
    RampLimits limits;
    // µs per second at the start (a ramp it takes over), eased out as MoveStart says.
    double velocity = 0;
};

// The duration of a timed line on the cosine ease (the curve timed lines follow), in whole
// milliseconds: the written one, or, when that is too short for a channel, the least one at
// which every channel keeps within its speed (peak pi d / 2T) and its acceleration (peak
// pi^2 d / 2T^2); with a velocity at the start, the least one at which the curve with that
// velocity carried on keeps within both. All channels share it, so the pose still arrives as
// one.
int stretchedDurationMs(int requestedMs, const QList<TimedTravel> &channels);
