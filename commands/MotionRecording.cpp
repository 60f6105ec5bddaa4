// Record mode's clock and sampling timer around the recorder's rules.
#include "MotionRecording.h"

// Stamps slider changes with the milliseconds since start(), feeds them to the recorder and emits
// the lines it gives back. A change that leaves the recorder moving starts the repeating timer if
// it is idle; a sample that finds it at rest stops the timer. Outside start() and stop() there is
// no recorder, and changes are ignored.
MotionRecording::MotionRecording(QObject *parent) : QObject(parent) {
    m_sampler.setTimerType(Qt::PreciseTimer);
    m_sampler.setInterval(int(MotionRecorder::samplePeriodMs));
    connect(&m_sampler, &QTimer::timeout, this, &MotionRecording::sample);
}

void MotionRecording::start(const ChannelPose &pose) {
    if (m_recorder)
        return;
    m_clock.start();
    m_recorder.emplace(pose, nowMs());
}

void MotionRecording::stop() {
    if (!m_recorder)
        return;
    m_sampler.stop();
    const QStringList last = m_recorder->finish(nowMs());
    // Dropped before the lines go out, so a directly connected slot already finds active() false.
    m_recorder.reset();
    emitAll(last);
}

void MotionRecording::sliderChanged(int channel, int position) {
    if (!m_recorder)
        return;
    emitAll(m_recorder->changed(channel, position, nowMs()));
    // The sampling period counts from the line just taken or the pause just ended.
    if (m_recorder && m_recorder->moving() && !m_sampler.isActive())
        m_sampler.start();
}

void MotionRecording::sample() {
    if (!m_recorder)
        return;
    emitAll(m_recorder->sample(nowMs()));
    if (m_recorder && !m_recorder->moving())
        m_sampler.stop();
}

void MotionRecording::emitAll(const QStringList &lines) {
    for (const QString &line : lines)
        emit lineRecorded(line);
}
