// Handing out a planned move's steps on the caller's clock.
#include "TimedMove.h"

#include "ServoCommand.h"

// The end time comes from the line's duration alone, so it holds even when no steps are planned;
// the pose starts at `from` and moves on only as steps are taken.
TimedMove::TimedMove(const TimedLine &line, const ChannelPose &from, qint64 startUs,
                     const WireBudget &budget, MotionCurve curve, const MoveStart &start)
    : m_endUs(startUs + qint64(line.durationMs) * 1000), m_pose(from),
      m_keepsPace(start.keepsPace) {
    MoveRequest request;
    request.from = from;
    request.finalText = line.commands;
    for (const ChannelPosition &target : line.targets) {
        // The range check comes first: a negative channel cast to size_t would become a huge
        // index.
        if (target.channel >= 0 && target.channel < int(start.followed.size()) &&
            start.followed.at(std::size_t(target.channel)))
            continue;
        request.targets.append(target);
    }
    // With a channel left out, the line's own text would still command it, so the final text is
    // rebuilt from the remaining targets; otherwise it stays exactly as written.
    if (request.targets.size() != line.targets.size()) {
        request.finalText.clear();
        for (const ChannelPosition &target : request.targets)
            request.finalText += servoCommand(target.channel, target.position);
    }
    request.startUs = startUs;
    request.durationUs = qint64(line.durationMs) * 1000;
    request.curve = curve;
    request.budget = budget;
    // Every channel followed elsewhere: the line is a pause of its T.
    if (!request.targets.isEmpty())
        m_steps = planMove(request, start);
}

std::optional<MotionStep> TimedMove::takeDue(qint64 nowUs) {
    if (m_stopped || m_next >= m_steps.size() || m_steps[m_next].atUs > nowUs)
        return std::nullopt;
    qsizetype last = m_next;
    if (m_keepsPace) {
        // Each step keeps its time from the one before: the rest of the move waits.
        const qint64 lateUs = nowUs - m_steps[m_next].atUs;
        // With steps due at 20 and 40 ms and the end at 60, taking the first at 25 moves the
        // others to 45 and 65.
        for (qsizetype i = m_next + 1; i < m_steps.size(); ++i)
            m_steps[i].atUs += lateUs;
        m_endUs += lateUs;
    }
    // Woken at 45 ms with steps due at 20, 40 and 60, this stops at the one due at 40.
    while (!m_keepsPace && last + 1 < m_steps.size() && m_steps[last + 1].atUs <= nowUs)
        ++last;
    MotionStep due = m_steps[last];
    // The last step is never merged: it goes out with its own text, which carries the exact pose.
    if (last != m_next && last + 1 < m_steps.size()) {
        // Several in-betweens at once: each channel's newest position, in the line's order.
        ChannelPose merged = m_pose;
        QList<int> named;
        for (qsizetype i = m_next; i <= last; ++i) {
            for (const ChannelPosition &p : m_steps[i].positions) {
                named.append(p.channel);
                merged[std::size_t(p.channel)] = p.position;
            }
        }
        due.positions.clear();
        due.text.clear();
        for (const ChannelPosition &target : m_steps.back().positions) {
            // A channel that no skipped or due step named gets no command.
            if (!named.contains(target.channel))
                continue;
            const int position = merged[std::size_t(target.channel)];
            due.positions.append({target.channel, position});
            due.text += servoCommand(target.channel, position);
        }
    }
    m_next = last + 1;
    for (const ChannelPosition &p : due.positions)
        m_pose[std::size_t(p.channel)] = p.position;
    return due;
}

std::optional<qint64> TimedMove::nextStepUs() const {
    if (m_stopped || m_next >= m_steps.size())
        return std::nullopt;
    return m_steps[m_next].atUs;
}

// The pose keeps the steps already taken, and finished() turns true at once, even before the end
// time.
void TimedMove::stop() {
    m_stopped = true;
}
