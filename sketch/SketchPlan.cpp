// Planning a sketch with the runner's own pieces: the pose it remembers and its timed moves.
#include "SketchPlan.h"

#include "RunnerPose.h"
#include "TimedLine.h"
#include "TimedMove.h"

namespace {

// The steps the runner sends for a timed line, each at its planned time, and the pose after.
QList<SketchStep> planSteps(const TimedLine &timed, RunnerPose &pose, const SequenceFile &file) {
    const ChannelPose from = pose.startFor(timed.targets, std::nullopt);
    TimedMove move(timed, from, 0, WireBudget{});
    QList<SketchStep> steps;
    while (const std::optional<qint64> at = move.nextStepUs()) {
        const std::optional<MotionStep> step = move.takeDue(*at);
        if (!step)
            break;
        steps.append({*at, file.wireBytes(step->text)});
        pose.sent(step->positions, std::nullopt);
    }
    return steps;
}

// One round of the runner over the lines: fills the steps of `round` (0 or 1).
void planRound(QList<SketchLine> &planned, const QStringList &lines, RunnerPose &pose,
               const SequenceFile &file, int round) {
    for (qsizetype k = 0; k < lines.size(); ++k) {
        SketchLine &line = planned[k];
        const std::optional<TimedLine> timed = parseTimedLine(lines.at(k));
        if (!timed) {
            line.text = file.wireBytes(lines.at(k));
            pose.sent(poseTargets(lines.at(k)), std::nullopt);
            continue;
        }
        line.timed = true;
        line.durationMs = timed->durationMs;
        QList<SketchStep> steps = planSteps(*timed, pose, file);
        if (round == 0)
            line.firstSteps = steps;
        else if (steps != line.firstSteps)
            line.laterSteps = steps;
    }
}

} // namespace

SketchPlan planSketch(const QStringList &lines, const SequenceFile &file, int intervalMs, bool loop,
                      int baud) {
    SketchPlan plan;
    plan.intervalMs = intervalMs;
    plan.loop = loop;
    plan.baud = baud;
    plan.lines.resize(lines.size());
    RunnerPose pose;
    planRound(plan.lines, lines, pose, file, 0);
    // Each round ends with every channel it names where that round's last command put it, so
    // the second round starts as every later one does.
    if (loop)
        planRound(plan.lines, lines, pose, file, 1);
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
