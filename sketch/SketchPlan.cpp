// Planning a sketch with the runner's own pieces: the pose it remembers and its timed moves.
#include "SketchPlan.h"

#include "RampPlanner.h"
#include "RunnerPose.h"
#include "ServoCommand.h"
#include "TimedLine.h"
#include "TimedMove.h"

#include <algorithm>

namespace {

// What the plan knows of the channels as the runner goes: where each was sent, and which were
// sent anything at all (the others jump to their first position, as the player's do).
struct PlannedPose {
    RunnerPose pose;
    std::array<bool, ChannelModel::channelCount> known{};

    void sent(const QList<ChannelPosition> &positions) {
        pose.sent(positions, std::nullopt);
        for (const ChannelPosition &p : positions)
            if (p.channel >= 0 && p.channel < ChannelModel::channelCount)
                known.at(std::size_t(p.channel)) = true;
    }
};

// The line's duration within the speed and acceleration of its limited, known channels.
int stretched(const TimedLine &timed, const ChannelPose &from, const PlannedPose &pose,
              const SketchJoints &joints) {
    QList<TimedTravel> travels;
    for (const ChannelPosition &target : timed.targets) {
        if (target.channel < 0 || target.channel >= ChannelModel::channelCount)
            continue;
        const auto channel = std::size_t(target.channel);
        const SketchJoint &joint = joints.at(channel);
        if (!joint.limited() || !pose.known.at(channel))
            continue;
        // With 5 % to spare: the sketch's governor follows the eased steps a frame at a time.
        travels.append({from.at(channel), target.position,
                        RampLimits{joint.speed * 95 / 100, joint.accel * 95 / 100, joint.minimum,
                                   joint.maximum}});
    }
    return std::min(stretchedDurationMs(timed.durationMs, travels), TimedLine::maxDurationMs);
}

// An in-between without the channels already on their place in the exact pose: the pose sends
// them once, last.
std::optional<MotionStep> withoutArrived(const MotionStep &step, const TimedLine &timed) {
    MotionStep kept = step;
    kept.positions.clear();
    kept.text.clear();
    for (const ChannelPosition &p : step.positions) {
        const bool arrived =
            std::any_of(timed.targets.cbegin(), timed.targets.cend(), [&](auto &t) {
                return t.channel == p.channel && t.position == p.position;
            });
        if (arrived)
            continue;
        kept.positions.append(p);
        kept.text += servoCommand(p.channel, p.position);
    }
    if (kept.positions.isEmpty())
        return std::nullopt;
    return kept;
}

// The steps the runner sends for a timed line, each at its planned time, and the pose after.
QList<SketchStep> planSteps(const TimedLine &timed, PlannedPose &pose, const SequenceFile &file) {
    const ChannelPose from = pose.pose.startFor(timed.targets, std::nullopt);
    TimedMove move(timed, from, 0, WireBudget{});
    QList<SketchStep> steps;
    while (const std::optional<qint64> at = move.nextStepUs()) {
        std::optional<MotionStep> step = move.takeDue(*at);
        if (!step)
            break;
        if (move.nextStepUs())
            step = withoutArrived(*step, timed);
        if (!step)
            continue;
        steps.append({*at, file.wireBytes(step->text)});
        pose.sent(step->positions);
    }
    return steps;
}

// One round of the runner over the lines: fills the steps of `round` (0 or 1).
void planRound(QList<SketchLine> &planned, const QStringList &lines, PlannedPose &pose,
               const SequenceFile &file, int round, const SketchJoints &joints) {
    for (qsizetype k = 0; k < lines.size(); ++k) {
        SketchLine &line = planned[k];
        std::optional<TimedLine> timed = parseTimedLine(lines.at(k));
        if (!timed) {
            line.text = file.wireBytes(lines.at(k));
            pose.sent(poseTargets(lines.at(k)));
            continue;
        }
        line.timed = true;
        line.requestedMs = timed->durationMs;
        timed->durationMs =
            stretched(*timed, pose.pose.startFor(timed->targets, std::nullopt), pose, joints);
        // A looping sequence's later rounds may start elsewhere: the longer time holds for all.
        line.durationMs = std::max(line.durationMs, timed->durationMs);
        timed->durationMs = line.durationMs;
        QList<SketchStep> steps = planSteps(*timed, pose, file);
        if (round == 0)
            line.firstSteps = steps;
        else
            line.laterSteps = steps != line.firstSteps ? steps : QList<SketchStep>{};
    }
}

} // namespace

SketchJoints sketchJoints(const ChannelModel &channels) {
    SketchJoints joints{};
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        SketchJoint &joint = joints.at(std::size_t(channel));
        if (const std::optional<ChannelLimits> &limits = channels.limits(channel)) {
            joint.minimum = limits->minimum;
            joint.maximum = limits->maximum;
        }
        joint.speed = channels.motion(channel).speed;
        joint.accel = channels.motion(channel).accel;
    }
    return joints;
}

bool SketchPlan::anyLimited() const {
    return std::any_of(joints.cbegin(), joints.cend(), [](auto &j) { return j.limited(); });
}

SketchPlan planSketch(const QStringList &lines, const SequenceFile &file, int intervalMs, bool loop,
                      int baud, const SketchJoints &joints) {
    SketchPlan plan;
    plan.intervalMs = intervalMs;
    plan.loop = loop;
    plan.baud = baud;
    plan.joints = joints;
    plan.lines.resize(lines.size());
    PlannedPose pose;
    planRound(plan.lines, lines, pose, file, 0, joints);
    // Each round ends with every channel it names where that round's last command put it, so
    // the second round starts as every later one does.
    if (loop) {
        const QList<SketchLine> first = plan.lines;
        planRound(plan.lines, lines, pose, file, 1, joints);
        // A later round that stretched a line plans the first round's steps over that time too.
        PlannedPose again;
        bool longer = false;
        for (qsizetype k = 0; k < plan.lines.size(); ++k)
            longer = longer || plan.lines.at(k).durationMs != first.at(k).durationMs;
        if (longer) {
            planRound(plan.lines, lines, again, file, 0, joints);
            planRound(plan.lines, lines, again, file, 1, joints);
        }
    }
    return plan;
}

QList<SketchEvent> sketchEvents(const SketchPlan &plan, int rounds) {
    QList<SketchEvent> events;
    if (plan.lines.isEmpty())
        return events;
    const qint64 interval = qint64(plan.intervalMs) * 1000;
    // The runner's grid: a tick every interval from `gridStart`; a timed line lasts its own
    // time, longer or shorter than the interval: the next line goes out when its move ends,
    // and the grid starts again from that line.
    qint64 now = 0;
    qint64 gridStart = 0;
    for (int round = 0; round < (plan.loop ? rounds : 1); ++round) {
        for (qsizetype k = 0; k < plan.lines.size(); ++k) {
            const SketchLine &line = plan.lines.at(k);
            const qint64 start = now;
            qint64 busyUntil = start;
            if (!line.timed) {
                if (!line.text.isEmpty())
                    events.append({start, line.text, int(k), SketchEvent::Kind::Line, 0});
            } else {
                const QList<SketchStep> &steps =
                    round > 0 && !line.laterSteps.isEmpty() ? line.laterSteps : line.firstSteps;
                busyUntil = start + qint64(line.durationMs) * 1000;
                for (qsizetype s = 0; s < steps.size(); ++s) {
                    const bool last = s + 1 == steps.size();
                    events.append({start + steps.at(s).atUs, steps.at(s).text, int(k),
                                   last ? SketchEvent::Kind::Pose : SketchEvent::Kind::Step,
                                   busyUntil});
                }
            }
            // The next tick after this line's start; the end of a move starts the grid anew.
            const qint64 nextTick = gridStart + ((start - gridStart) / interval + 1) * interval;
            if (line.timed) {
                gridStart = busyUntil;
                now = busyUntil;
            } else {
                now = nextTick;
            }
        }
    }
    return events;
}
