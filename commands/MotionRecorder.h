// Turns slider movements into timed pose lines: while something moves, a line at most every
// sample period with the channels that changed and T the time since the previous line; when
// movement starts again after a pause, a line that holds the pose for the pause.
#pragma once

#include "MotionPlan.h"

#include <QList>
#include <QString>
#include <QStringList>

class MotionRecorder {
public:
    static constexpr qint64 samplePeriodMs = 50;

    // Recording starts with the channels standing at `pose`.
    MotionRecorder(const ChannelPose &pose, qint64 nowMs);

    // A slider moved: kept for the next sample. Returns the lines to add when the change ends a
    // pause (the pose as it stood, held since the previous line), else nothing.
    QStringList changed(int channel, int position, qint64 nowMs);
    // The sampling clock: returns the line to add when a sample is due and something changed
    // since the previous line, else nothing. Call at least every sample period.
    QStringList sample(qint64 nowMs);
    // Recording ends: the last movement's line, if one is still owed, else nothing.
    QStringList finish(qint64 nowMs);

    // True while changes wait for a sample: the caller keeps its clock running.
    bool moving() const { return m_moving; }

private:
    QStringList linesFor(const QList<int> &channels, const ChannelPose &pose, qint64 nowMs);

    ChannelPose m_captured;
    ChannelPose m_live;
    qint64 m_lastLineMs;
    bool m_moving = false;
};
