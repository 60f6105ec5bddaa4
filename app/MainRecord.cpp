// Record mode: the user's slider movements become timed pose lines at the end of the list.
#include "Main.h"

#include "ChannelModel.h"
#include "CommandList.h"
#include "MotionRecording.h"
#include "TimedLine.h"

void TMainForm::createRecording() {
    m_recording = std::make_unique<MotionRecording>();
    connect(m_recording.get(), &MotionRecording::lineRecorded, this, &TMainForm::recordLine);
}

void TMainForm::Menu_Operate_RecordClick(QObject *) {
    if (m_recording->active()) {
        m_recording->stop();
        showRecordedCount(m_recordedLines);
    } else {
        m_recordedLines = 0;
        ChannelPose pose{};
        for (std::size_t channel = 0; channel < pose.size(); ++channel)
            pose[channel] = m_channels->position(int(channel));
        m_recording->start(pose);
    }
    Menu_Operate_Record->setChecked(m_recording->active());
    showRecordingInTitle();
}

// Only what the user does to a slider is recorded, as the command it built (the selected
// channel); what is sent is not touched.
void TMainForm::recordSlider() {
    const QList<ChannelPosition> command = poseTargets(CurrentCommand);
    if (command.size() == 1)
        m_recording->sliderChanged(command[0].channel, command[0].position);
}

void TMainForm::recordLine(const QString &line) {
    const int caret = m_commands->add(line);
    if (caret < 0)
        return;
    ++m_recordedLines;
    QTextCursor cursor = MainRichEdit->textCursor();
    cursor.setPosition(caret);
    MainRichEdit->setTextCursor(cursor);
}
