// Planning a timed move within the wire's budget.
#include "MotionPlan.h"

#include "ServoCommand.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Turns a move request into timed steps. The wire time of one step, worked out from its byte count
// and the baud rate, decides how many in-betweens fit, and the eased fraction places each of them
// between the start pose and the targets. Wire times are rounded up, so steps are not planned
// closer together than their bytes need. The exact pose closes the list.
double easedFraction(MotionCurve curve, double x) {
    x = std::clamp(x, 0.0, 1.0);
    switch (curve) {
    case MotionCurve::Cosine:
        return (1.0 - std::cos(std::numbers::pi * x)) / 2.0;
    case MotionCurve::Linear:
        return x;
    }
    return x;
}

// A baud of zero or less gives 0, which planMove takes as no in-betweens, before it would divide
// by it. At the defaults 9 bytes make 90 bits, so 9375 us.
qint64 WireBudget::microsecondsFor(qint64 bytes) const {
    const qint64 bits = bytes * bitsPerByte * 1000000;
    return baud > 0 ? (bits + baud - 1) / baud : 0;
}

namespace {

QString textOf(const QList<ChannelPosition> &positions) {
    QString text;
    for (const ChannelPosition &p : positions)
        text += servoCommand(p.channel, p.position);
    return text;
}

int startOf(const ChannelPose &from, int channel) {
    return channel >= 0 && channel < int(from.size()) ? from[std::size_t(channel)] : 0;
}

} // namespace

QList<MotionStep> planMove(const MoveRequest &request, const MoveStart &start) {
    MotionStep last;
    last.positions = request.targets;
    last.text = request.finalText.isEmpty() ? textOf(request.targets) : request.finalText;

    QList<ChannelPosition> moving;
    for (const ChannelPosition &target : request.targets) {
        const bool known = target.channel >= 0 && target.channel < int(request.from.size());
        if (known && (startOf(request.from, target.channel) != target.position ||
                      start.velocity.at(std::size_t(target.channel)) != 0))
            moving.append(target);
    }
    const WireBudget &budget = request.budget;
    const qint64 stepUs = budget.microsecondsFor(qint64(moving.size()) * budget.bytesPerCommand);
    const qint64 lastUs = budget.microsecondsFor(last.text.size());
    const qint64 room = request.durationUs - lastUs;
    if (moving.isEmpty() || stepUs <= 0 || room < stepUs) {
        last.atUs = request.startUs;
        return {last};
    }

    // n steps in all: n - 1 in-betweens evenly over `room`, each at least one wire step apart,
    // then the exact pose at the end of `room`, which leaves it the wire time it needs.
    const qint64 gaps = room / stepUs;
    const qint64 count = gaps + 1;
    QList<MotionStep> steps;
    ChannelPose sent = request.from;
    for (qint64 i = 1; i < count; ++i) {
        MotionStep step;
        step.atUs = request.startUs + (i - 1) * room / gaps;
        // A move that keeps pace carries the position due when the step reaches the board, one
        // wire step after it goes: the first one, right behind a ramp's last text, no more.
        const double x = start.keepsPace ? double(step.atUs - request.startUs + stepUs) /
                                               double(request.durationUs)
                                         : double(i) / double(count);
        const double eased = easedFraction(request.curve, x);
        const double carried = x * (1 - x) * (1 - x) * double(request.durationUs) / 1e6;
        for (const ChannelPosition &target : moving) {
            const int from = startOf(request.from, target.channel);
            const double velocity = start.velocity.at(std::size_t(target.channel));
            const int position =
                from + int(std::lround((target.position - from) * eased + velocity * carried));
            int &already = sent[std::size_t(target.channel)];
            if (position != already) {
                already = position;
                step.positions.append({target.channel, position});
            }
        }
        if (!step.positions.isEmpty()) {
            step.text = textOf(step.positions);
            steps.append(step);
        }
    }
    last.atUs = request.startUs + room;
    steps.append(last);
    return steps;
}
