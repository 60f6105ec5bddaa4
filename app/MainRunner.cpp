// Playing the command list to the board on the sequence timer, and the Run/Stop command.
#include "Main.h"

#include "BoardConnection.h"
#include "CommandList.h"
#include "Pictures.h"
#include "SequenceFile.h"
#include "SequenceRunner.h"
#include "kxlink.h"

// The window's side of a runner tick: the list, the status bar, the board and the Run button.
class MainRunnerHost : public RunnerHost {
public:
    explicit MainRunnerHost(TMainForm &form) : m_form(form) {}
    bool previousLineWaiting() override { return m_form.m_connection->lineWaiting(); }
    int lineCount() override { return m_form.m_commands->lineCount(); }
    QString lineText(int k) override { return m_form.m_commands->lineText(k); }
    void focusList() override { m_form.MainRichEdit->setFocus(Qt::OtherFocusReason); }
    // Exactly the line being sent is highlighted, whatever its length.
    void highlightLine(int k) override {
        m_form.MainRichEdit->setTextCursor(m_form.m_commands->lineSelection(k));
    }
    void showCommand(const QString &command) override {
        m_form.MainStatusBar->Panel(2).SetText(command);
    }
    // Position commands go out within their channels' limits; the status bar says when not.
    void send(const QString &command) override {
        bool clamped = false;
        const QString line = m_form.limitedForSend(command, &clamped);
        if (clamped)
            m_form.MainStatusBar->Panel(2).SetText(m_form.withClampNote(line));
        m_form.m_connection->send(m_form.wireBytes(line));
    }
    void stopRunning() override {
        m_form.showRunPicture(false);
        m_form.MainTimer->SetEnabled(false);
    }

private:
    TMainForm &m_form;
};

// Lines read from a Latin-1 file go out as the bytes they were read from.
QByteArray TMainForm::wireBytes(const QString &text) const {
    return m_sequenceFile->wireBytes(text);
}

void TMainForm::showRunPicture(bool running) {
    SpeedButtonRunCmd->SetGlyph(transparentPicture(
        loadResourcePicture(running ? QStringLiteral("BMP_STOP") : QStringLiteral("BMP_RUN"))));
}

void TMainForm::Menu_Operate_RunCmdClick(QObject *) {
    // Stopping always works, so a sequence left running after a disconnect can be stopped;
    // starting needs a connection.
    if (MainTimer->Enabled()) {
        showRunPicture(false);
        MainTimer->SetEnabled(false);
        // Stop means stop: what still waits for the wire is dropped, so the servos stay where
        // the highlighted line put them.
        kx_drop();
        return;
    }
    if (!IsConnected())
        return;
    showRunPicture(true);
    MainTimer->SetEnabled(true);
}

void TMainForm::MainTimerTimer(QObject *) {
    MainRunnerHost host(*this);
    runnerTick(host, RunIndex, CmdLoopRun);
}
