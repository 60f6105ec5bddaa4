// Record mode over the event loop: slider changes in, timed pose lines out, sampled by a timer
// that runs only while something moves.
#pragma once

#include "MotionRecorder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

class MotionRecording : public QObject {
    Q_OBJECT

public:
    explicit MotionRecording(QObject *parent = nullptr);

    bool active() const { return m_recorder.has_value(); }
    // Starts with the channels standing at `pose`; does nothing while already recording.
    void start(const ChannelPose &pose);
    // Ends recording; the last movement's line is emitted first if one is owed.
    void stop();
    // A slider moved. Only recorded: what is sent to the board is not touched.
    void sliderChanged(int channel, int position);

signals:
    void lineRecorded(const QString &line);

private:
    void emitAll(const QStringList &lines);
    void sample();
    qint64 nowMs() const { return m_clock.elapsed(); }

    std::optional<MotionRecorder> m_recorder;
    QElapsedTimer m_clock;
    QTimer m_sampler;
};
