// Recording slider movements as timed pose lines.
#include "MotionRecorder.h"

#include "ServoCommand.h"

#include <algorithm>

MotionRecorder::MotionRecorder(const ChannelPose &pose, qint64 nowMs)
    : m_captured(pose), m_live(pose), m_lastLineMs(nowMs) {}

QStringList MotionRecorder::linesFor(const QList<int> &channels, const ChannelPose &pose,
                                     qint64 nowMs) {
    // A line lasts at least a millisecond: T0 is not a timed line.
    qint64 elapsed = std::max<qint64>(nowMs - m_lastLineMs, TimedLine::minDurationMs);
    QString commands;
    for (int channel : channels)
        commands += servoCommand(channel, pose[std::size_t(channel)]);
    m_lastLineMs = nowMs;
    // Longer than one line may last: held lines of the longest T first, never shortened.
    QStringList lines;
    for (; elapsed > TimedLine::maxDurationMs; elapsed -= TimedLine::maxDurationMs)
        lines << commands + QLatin1Char('T') + QString::number(TimedLine::maxDurationMs);
    lines << commands + QLatin1Char('T') + QString::number(elapsed);
    return lines;
}

QStringList MotionRecorder::changed(int channel, int position, qint64 nowMs) {
    if (channel < 0 || channel >= int(m_live.size()))
        return {};
    QStringList pause;
    if (!m_moving && position != m_captured[std::size_t(channel)] &&
        nowMs - m_lastLineMs >= samplePeriodMs) {
        // The channel held its place since the previous line: play that back as a wait.
        pause = linesFor({channel}, m_captured, nowMs);
    }
    m_live[std::size_t(channel)] = position;
    m_moving = m_moving || m_live != m_captured;
    return pause;
}

QStringList MotionRecorder::sample(qint64 nowMs) {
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
    return linesFor(channels, m_captured, nowMs);
}

QStringList MotionRecorder::finish(qint64 nowMs) {
    QList<int> channels;
    for (int channel = 0; channel < int(m_live.size()); ++channel) {
        if (m_live[std::size_t(channel)] != m_captured[std::size_t(channel)])
            channels.append(channel);
    }
    m_moving = false;
    if (channels.isEmpty())
        return {};
    m_captured = m_live;
    return linesFor(channels, m_captured, nowMs);
}
