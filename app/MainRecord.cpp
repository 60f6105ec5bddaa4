// Record mode: the user's slider movements become timed pose lines at the end of the list.
#include "Main.h"

#include "ChannelModel.h"
#include "CommandList.h"
#include "MotionEngine.h"
#include "MotionRecording.h"
#include "TimedLine.h"

// One menu handler starts and stops recording, while the lines arrive through the signal connected
// here; m_recordedLines links the two, reset at the start and shown at the stop.
void TMainForm::createRecording() {
    connect(m_recording, &MotionRecording::lineRecorded, this, &TMainForm::recordLine);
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
    // A click already flips a checkable action by itself, so the mark is set again from the
    // recording's real state.
    Menu_Operate_Record->setChecked(m_recording->active());
    showRecordingInTitle();
}

void TMainForm::recordLine(const QString &line) {
    // A negative caret means no line was added, so nothing is counted and the cursor stays.
    const int caret = m_commands->add(line);
    if (caret < 0)
        return;
    ++m_recordedLines;
    QTextCursor cursor = MainRichEdit->textCursor();
    cursor.setPosition(caret);
    MainRichEdit->setTextCursor(cursor);
}
