// Live control from the sliders, the Test button, and the command list's Add, Insert, Open, Save.
#include "Main.h"

#include "BoardConnection.h"
#include "CommandList.h"
#include "Exception.h"
#include "InputFile.h"
#include "ResManager.h"
#include "SequenceFile.h"
#include "ServoCommand.h"

#include <QDir>

QString TMainForm::BuildServoCommand(TTrackBar *trackBar) const {
    return servoCommand(RadioGroup16CH->ItemIndex(), trackBar->Position());
}

void TMainForm::TrackBarXEnter(QObject *sender) {
    RadioGroup16CH->SetItemIndex(static_cast<TTrackBar *>(sender)->Tag);
    showChannelName(static_cast<TTrackBar *>(sender)->Tag);
}

// The command is kept within the selected channel's limits; the status bar says when it was.
void TMainForm::TrackBarXChange(QObject *sender) {
    auto *trackBar = static_cast<TTrackBar *>(sender);
    channelMoved(trackBar);
    bool clamped = false;
    CurrentCommand = limitedForSend(BuildServoCommand(trackBar), &clamped);
    if (IsConnected())
        m_connection->send(CurrentCommand.toLatin1());
    showCommandText(
        withChannelName(trackBar, clamped ? withClampNote(CurrentCommand) : CurrentCommand));
    recordSlider();
}

void TMainForm::ButtonTestClick(QObject *) {
    if (IsConnected())
        SendCustomCommand();
}

void TMainForm::SendCustomCommand() {
    m_connection->send(EditCmd->Text().toUtf8());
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
    const QString path = OpenDialog1->FileName();
    // Only a regular file of at most 16 MiB, read in pieces: a FIFO would hold the window for
    // ever, a device or a huge file would fill the memory.
    const InputRead input = readInputFile(path, maxSequenceFileBytes);
    if (input.refusal == InputRead::Refusal::NotRegular ||
        input.refusal == InputRead::Refusal::TooLarge)
        throw EFOpenError(substituteArg(fileRefusedText(), QDir::toNativeSeparators(path)));
    if (input.status != InputRead::Status::Read)
        throw EFOpenError(QStringLiteral("Cannot open file ") + QDir::toNativeSeparators(path));
    // A file that is not UTF-8 is read in the code page of the program's language.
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
