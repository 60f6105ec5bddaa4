// Servo motion at a fixed turning speed, as a hobby servo moves.
#include "ServoModel.h"

#include <algorithm>
#include <cmath>

namespace kxsim {

namespace {

// Fades every mark by `fade` and drops the ones that have faded out (the oldest are last).
bool fadeTrail(std::deque<TrailMark> &trail, double fade) {
    if (trail.empty())
        return false;
    for (TrailMark &mark : trail)
        mark.strength -= fade;
    while (!trail.empty() && trail.back().strength <= 0.0)
        trail.pop_back();
    // True even when the last mark has just gone, so that the view repaints without it.
    return true;
}

} // namespace

// A time of 170 ms per 60 degrees gives about 353 degrees a second. Zero or less is stored as 0,
// which the other methods take as no speed limit.
ServoModel::ServoModel(std::chrono::milliseconds per60)
    : m_degreesPerSecond(per60.count() > 0 ? 60.0 * 1000.0 / double(per60.count()) : 0.0) {
    m_board.positions.fill(kxproto::centrePosition);
    // A horn that starts to turn leaves a mark where it rested.
    m_sinceTrailMark.fill(trailSpacing);
    for (int channel = 0; channel < kxproto::channelCount; ++channel)
        m_angles[channel] = angleFor(m_board.positions[channel]);
}

// Linear about the centre: 2000 us gives 500 * 90 / 1000 = 45 degrees.
double ServoModel::angleFor(int pulseUs) {
    return double(pulseUs - kxproto::centrePosition) * 90.0 /
           double(kxproto::maxPosition - kxproto::centrePosition);
}

bool ServoModel::sync(const BoardSnapshot &snapshot) {
    if (snapshot.textCount == m_board.textCount && snapshot.commandCount == m_board.commandCount)
        return false;
    if (snapshot.commandCount != m_board.commandCount && snapshot.lastChannel >= 0) {
        // Only the newest command stands out.
        m_highlights.fill(0.0);
        m_highlights.at(snapshot.lastChannel) = 1.0;
    }
    for (int channel = 0; channel < kxproto::channelCount; ++channel) {
        // targetAngle() still reads the old m_board here, so the mark shows where the previous
        // command pointed. This has to happen before m_board is replaced.
        if (snapshot.positions[channel] != m_board.positions[channel])
            m_commandTrails[channel].push_front({targetAngle(channel), 1.0});
    }
    m_board = snapshot;
    // Without a speed limit the horns jump here, so advance() finds none on its way and leaves no
    // horn marks.
    if (m_degreesPerSecond == 0.0) {
        for (int channel = 0; channel < kxproto::channelCount; ++channel)
            m_angles[channel] = targetAngle(channel);
    }
    return true;
}

bool ServoModel::advance(Seconds elapsed) {
    bool changed = false;
    const double step = m_degreesPerSecond * elapsed.count();
    for (int channel = 0; channel < kxproto::channelCount; ++channel) {
        const double target = targetAngle(channel);
        double &angle = m_angles[channel];
        // Old marks fade before a new one is pushed, so a new mark starts at full strength and the
        // oldest stays last, where fadeTrail() drops it.
        if (fadeTrail(m_hornTrails[channel], elapsed / trailTime))
            changed = true;
        if (fadeTrail(m_commandTrails[channel], elapsed / trailTime))
            changed = true;
        m_sinceTrailMark[channel] += elapsed;
        if (angle != target) {
            if (m_sinceTrailMark[channel] >= trailSpacing) {
                m_hornTrails[channel].push_front({angle, 1.0});
                m_sinceTrailMark[channel] = Seconds{0};
            }
            // At 170 ms per 60 degrees, a 16 ms tick turns a horn about 5.6 degrees. The last
            // stretch is set to the target itself rather than added up, so the exact comparisons
            // here and in settled() come out equal once the horn has arrived.
            angle = m_degreesPerSecond == 0.0 || std::abs(target - angle) <= step
                        ? target
                        : angle + std::copysign(step, target - angle);
            changed = true;
        }
        double &highlight = m_highlights[channel];
        if (highlight > 0.0) {
            highlight = std::max(0.0, highlight - elapsed / highlightTime);
            changed = true;
        }
    }
    return changed;
}

bool ServoModel::settled() const {
    for (int channel = 0; channel < kxproto::channelCount; ++channel) {
        if (m_angles[channel] != targetAngle(channel) || m_highlights[channel] > 0.0 ||
            !m_hornTrails[channel].empty() || !m_commandTrails[channel].empty())
            return false;
    }
    return true;
}

} // namespace kxsim
