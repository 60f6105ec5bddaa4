// What the window shows a builder beside the commands: the title while recording and the count
// of recorded lines, the name of the focused channel beside its command, and a line too wide
// for the command panel shortened there, whole in the panel's tooltip.
#include "Main.h"

#include "ChannelModel.h"
#include "CommandPanelText.h"
#include "Exception.h"
#include "MotionRecording.h"
#include "ResManager.h"

QString TMainForm::noteText(const char *key, const char *english) const {
    const QString text = QString::fromUtf8(english);
    return ResManager ? ResManager->GetText(QString::fromLatin1(key), text) : text;
}

void TMainForm::showCommandText(const QString &text) {
    ++m_statusTexts;
    TStatusPanel &panel = MainStatusBar->Panel(2);
    const QString shown = fittedCommandText(text, MainStatusBar->fontMetrics(), panel.TextWidth(),
                                            noteText("$LineChannels", "…(%s channels)"));
    panel.SetText(shown);
    panel.SetHint(shown == text ? QString() : text);
}

// The title is translated again with the window, so the note follows the language.
void TMainForm::showRecordingInTitle() {
    SetCaptionNote(m_recording && m_recording->active() ? noteText("$RecordingTitle", "● Recording")
                                                        : QString());
}

void TMainForm::showRecordedCount(int lines) {
    showCommandText(substituteArg(noteText("$RecordingStopped", "Recording stopped: %s lines."),
                                  QString::number(lines)));
}

// While the slider that built the command has the focus, a set-up channel's name stays beside
// it, as the focus showed it.
QString TMainForm::withChannelName(const TTrackBar *trackBar, const QString &text) const {
    const int channel = trackBar->Tag;
    if (!trackBar->hasFocus() || RadioGroup16CH->ItemIndex() != channel ||
        !m_channels->isSetUp(channel))
        return text;
    const QString name = m_channels->name(channel);
    return name.isEmpty() ? text : name + QStringLiteral(": ") + text;
}
