// Live control from the sliders, the Test button, and the command list's Add, Insert, Open, Save.
#include "Main.h"

#include "BoardConnection.h"
#include "CommandList.h"
#include "Exception.h"
#include "InputFile.h"
#include "MotionEngine.h"
#include "OncePerPass.h"
#include "ResManager.h"
#include "SequenceFile.h"
#include "ServoCommand.h"

#include <QDir>
#include <QSignalBlocker>

QString TMainForm::BuildServoCommand(TTrackBar *trackBar) const {
    return servoCommand(RadioGroup16CH->ItemIndex(), trackBar->Position());
}

void TMainForm::TrackBarXEnter(QObject *sender) {
    RadioGroup16CH->SetItemIndex(static_cast<TTrackBar *>(sender)->Tag);
    showChannelName(static_cast<TTrackBar *>(sender)->Tag);
}

// The slider hands the engine the selected channel and its position; the engine keeps it
// within the channel's limits and says what went out (the status bar says when it was clamped).
// Only the target is recorded here: the status bar and the tooltip follow at most once per pass
// of the event loop, so a pile of changes found waiting costs one redraw, not one each.
void TMainForm::TrackBarXChange(QObject *sender) {
    auto *trackBar = static_cast<TTrackBar *>(sender);
    const int channel = RadioGroup16CH->ItemIndex();
    // Mid-ramp the slider shows an in-between: a release sends again where the channel is headed.
    const std::optional<int> headed =
        trackBar->Releasing() ? m_engine->ramps().target(channel) : std::nullopt;
    const int position = headed ? *headed : trackBar->Position();
    MotionEngine::Outcome out;
    {
        // The moved slider already shows its value; the others stay as they are.
        const QSignalBlocker quiet(m_engine.get());
        out = m_engine->moveChannel(channel, position);
    }
    if (out.refused != MotionEngine::Refusal::None) {
        // Nothing was sent: the slider goes back to where its channel stands.
        const QSignalBlocker quiet(trackBar);
        trackBar->SetPosition(m_channels->position(trackBar->Tag));
        showRefusal(-1, int(out.refused), out.refusedChannel);
        return;
    }
    m_channels->setPosition(trackBar->Tag, position);
    m_commanded.set(std::size_t(trackBar->Tag));
    CurrentCommand = out.text;
    m_sliderShown = {trackBar, out.clamped, m_statusTexts};
    m_showSlider->request();
}

// What the latest slider change shows: its channel's tooltip and the command in the status bar.
void TMainForm::showSliderChange() {
    TTrackBar *trackBar = m_sliderShown.trackBar;
    if (!trackBar)
        return;
    showChannelTip(trackBar->Tag);
    if (m_statusTexts != m_sliderShown.statusTexts)
        return; // something said since the change keeps the status bar
    showCommandText(withChannelName(trackBar, m_sliderShown.clamped ? withClampNote(CurrentCommand)
                                                                    : CurrentCommand));
}

void TMainForm::ButtonTestClick(QObject *) {
    if (IsConnected())
        SendCustomCommand();
}

// A typed text is held to the same limits as everything else; the status bar says when it was
// changed or refused.
void TMainForm::SendCustomCommand() {
    const MotionEngine::Outcome out = m_engine->sendTyped(EditCmd->Text());
    if (out.refused != MotionEngine::Refusal::None)
        showRefusal(-1, int(out.refused), out.refusedChannel);
    else if (out.clamped)
        showCommandText(withClampNote(out.text));
}

void TMainForm::Menu_Operate_AddCmdClick(QObject *) {
    const int caret = m_commands->add(CurrentCommand);
    if (caret < 0)
        return;
    QTextCursor cursor = MainRichEdit->textCursor();
    cursor.setPosition(caret);
    MainRichEdit->setTextCursor(cursor);
}

void TMainForm::Menu_Operate_InsertCmdClick(QObject *) {
    const int caret = m_commands->insert(CurrentCommand, MainRichEdit->textCursor());
    if (caret < 0)
        return;
    QTextCursor cursor = MainRichEdit->textCursor();
    cursor.setPosition(caret);
    MainRichEdit->setTextCursor(cursor);
}

void TMainForm::Menu_File_OpenClick(QObject *) {
    if (!mayLoseCommandList())
        return;
    if (!OpenDialog1->Execute())
        return;
    // Another file: what the runner was doing ends now.
    if (m_runner->running()) {
        showRunPicture(false);
        m_engine->stopAll();
    }
    const QString path = OpenDialog1->FileName();
    // Only a regular file of at most 16 MiB, read in pieces: a FIFO would hold the window for
    // ever, a device or a huge file would fill the memory.
    const InputRead input = readInputFile(path, maxSequenceFileBytes);
    if (input.refusal == InputRead::Refusal::NotRegular ||
        input.refusal == InputRead::Refusal::TooLarge)
        throw EFOpenError(substituteArg(fileRefusedText(), QDir::toNativeSeparators(path)));
    if (input.status != InputRead::Status::Read)
        throw EFOpenError(QStringLiteral("Cannot open file ") + QDir::toNativeSeparators(path));
    // The program's language chooses between GB18030 and Big5 for bytes that decode in both.
    m_sequenceFile->setLanguage(ResManager ? ResManager->Language : QString());
    m_commands->setText(m_sequenceFile->decode(input.bytes));
    MainRichEdit->document()->setModified(false);
}

QString TMainForm::fileRefusedText() const {
    const QString english =
        QStringLiteral("%s cannot be opened: only a regular file of at most 16 MiB is read.");
    return ResManager ? ResManager->GetText(QStringLiteral("$FileRefused"), english) : english;
}

void TMainForm::Menu_File_SaveClick(QObject *) {
    saveCommandList();
}
