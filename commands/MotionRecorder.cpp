// Recording slider movements as timed pose lines.
#include "MotionRecorder.h"

#include "ServoCommand.h"

#include <algorithm>

MotionRecorder::MotionRecorder(const ChannelPose &pose, qint64 nowMs)
    : m_captured(pose), m_live(pose), m_lastLineMs(nowMs) {}

QString MotionRecorder::lineFor(const QList<int> &channels, const ChannelPose &pose, qint64 nowMs) {
    // A line lasts at least a millisecond: T0 is not a timed line.
    const qint64 elapsed = std::clamp<qint64>(nowMs - m_lastLineMs, TimedLine::minDurationMs,
                                              TimedLine::maxDurationMs);
    QString line;
    for (int channel : channels)
        line += servoCommand(channel, pose[std::size_t(channel)]);
    m_lastLineMs = nowMs;
    return line + QLatin1Char('T') + QString::number(elapsed);
}

QString MotionRecorder::changed(int channel, int position, qint64 nowMs) {
    if (channel < 0 || channel >= int(m_live.size()))
        return {};
    QString pause;
    if (!m_moving && position != m_captured[std::size_t(channel)] &&
        nowMs - m_lastLineMs >= samplePeriodMs) {
        // The channel held its place since the previous line: play that back as a wait.
        pause = lineFor({channel}, m_captured, nowMs);
    }
    m_live[std::size_t(channel)] = position;
    m_moving = m_moving || m_live != m_captured;
    return pause;
}

QString MotionRecorder::sample(qint64 nowMs) {
    if (nowMs - m_lastLineMs < samplePeriodMs)
        return {};
    QList<int> channels;
    for (int channel = 0; channel < int(m_live.size()); ++channel) {
        if (m_live[std::size_t(channel)] != m_captured[std::size_t(channel)])
            channels.append(channel);
    }
    if (channels.isEmpty()) {
        // A whole sample period without a change: the movement has come to rest.
        m_moving = false;
        return {};
    }
    m_captured = m_live;
    return lineFor(channels, m_captured, nowMs);
}

QString MotionRecorder::finish(qint64 nowMs) {
    QList<int> channels;
    for (int channel = 0; channel < int(m_live.size()); ++channel) {
        if (m_live[std::size_t(channel)] != m_captured[std::size_t(channel)])
            channels.append(channel);
    }
    m_moving = false;
    if (channels.isEmpty())
        return {};
    m_captured = m_live;
    return lineFor(channels, m_captured, nowMs);
}
