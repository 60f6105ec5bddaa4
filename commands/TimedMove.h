// One timed line being played: which of its steps are due, where its channels stand, when it
// ends. The runner asks it at each wake-up; the clock is the caller's.
#pragma once

#include "MotionPlan.h"

#include <optional>

class TimedMove {
public:
    // Plans the move from `from` to the line's pose over the line's duration from `startUs`.
    TimedMove(const TimedLine &line, const ChannelPose &from, qint64 startUs,
              const WireBudget &budget, MotionCurve curve = MotionCurve::Cosine,
              const MoveStart &start = {});

    // What to hand over now: nothing when no step is due yet; else one step with the newest due
    // position of each channel (a late wake-up skips what the wire could no longer use), or the
    // exact pose once that is due. A move that keeps pace (MoveStart::keepsPace) hands over the
    // next step alone, and what follows waits as long as it was late.
    std::optional<MotionStep> takeDue(qint64 nowUs);
    // When the next step is due; nothing when every step has been taken or the move stopped.
    std::optional<qint64> nextStepUs() const;
    // The line takes its whole duration, even when nothing moves: a pose held for T is a pause.
    qint64 endUs() const { return m_endUs; }
    bool finished(qint64 nowUs) const { return m_stopped || (!nextStepUs() && nowUs >= m_endUs); }

    // Where every channel has been sent so far: the start pose with the steps taken.
    const ChannelPose &pose() const { return m_pose; }
    // Drops what has not been taken; the move ends where it stands.
    void stop();
    bool stopped() const { return m_stopped; }

private:
    QList<MotionStep> m_steps;
    qsizetype m_next = 0;
    qint64 m_endUs = 0;
    ChannelPose m_pose;
    bool m_keepsPace = false;
    bool m_stopped = false;
};
