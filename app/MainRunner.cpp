// Playing the command list to the board on the sequence timer, and the Run/Stop command.
#include "Main.h"

#include "BoardConnection.h"
#include "ChannelModel.h"
#include "CommandList.h"
#include "Dialogs.h"
#include "Exception.h"
#include "MainRunner.h"
#include "Pictures.h"
#include "ResManager.h"
#include "SequenceFile.h"

#include <QSignalBlocker>

// Only the runner's own line counts: slider commands and typed texts waiting in the library's
// queue never hold it up.
bool MainRunnerHost::lineWaiting(LineTicket ticket) {
    return ticket != 0 && m_form.m_connection->waiting(BoardConnection::Ticket(ticket));
}

int MainRunnerHost::lineCount() {
    return m_form.m_commands->lineCount();
}

QString MainRunnerHost::lineText(int k) {
    return m_form.m_commands->lineText(k);
}

void MainRunnerHost::focusList() {
    m_form.MainRichEdit->setFocus(Qt::OtherFocusReason);
}

// Exactly the line being sent is highlighted, whatever its length.
void MainRunnerHost::highlightLine(int k) {
    m_form.MainRichEdit->setTextCursor(m_form.m_commands->lineSelection(k));
}

void MainRunnerHost::showCommand(const QString &command) {
    m_form.showCommandText(command);
}

// Position commands go out within their channels' limits; the status bar says when not.
LineTicket MainRunnerHost::send(const QString &command) {
    bool clamped = false;
    const QString line = m_form.limitedForSend(command, &clamped);
    if (clamped)
        m_form.showCommandText(m_form.withClampNote(line));
    const QByteArray bytes = m_form.wireBytes(line);
    // The board takes texts up to a NUL byte: such a line is refused, never sent cut short. The
    // error is shown as a tick's errors are; the runner stops on the line, so the box comes once.
    if (bytes.contains('\0')) {
        m_form.showRunPicture(false);
        m_form.m_runner->stop();
        throw Exception(substituteArg(m_form.lineNotSentText(), QString::number(RunIndex + 1)));
    }
    return m_form.m_connection->send(bytes);
}

void MainRunnerHost::runnerEnded() {
    m_form.showRunPicture(false);
}

// The channel model: its home after Go home, the slider's value otherwise.
std::optional<ChannelPose> MainRunnerHost::channelPositions() {
    ChannelPose pose{};
    for (std::size_t channel = 0; channel < pose.size(); ++channel)
        pose[channel] = m_form.m_channels->position(int(channel));
    return pose;
}

// The channels and their sliders show the move as it goes out; the sliders send nothing.
void MainRunnerHost::moveStepped(const QList<ChannelPosition> &positions) {
    for (const ChannelPosition &p : positions) {
        m_form.m_channels->setPosition(p.channel, p.position);
        m_form.m_commanded.set(std::size_t(p.channel));
        TTrackBar *bar = m_form.TrackBars.at(std::size_t(p.channel));
        const QSignalBlocker quiet(bar);
        bar->SetPosition(m_form.m_channels->position(p.channel));
        m_form.showChannelTip(p.channel);
    }
}

QString MainRunnerHost::limitedCommands(const QString &commands) {
    return m_form.limitedForSend(commands, nullptr);
}

bool MainRunTicker::enabled() const {
    return m_timer.Enabled();
}

void MainRunTicker::setEnabled(bool enabled) {
    m_timer.SetEnabled(enabled);
}

int MainRunTicker::interval() const {
    return m_timer.Interval();
}

void MainRunTicker::setInterval(int ms) {
    m_timer.SetInterval(ms);
}

bool MainRunTicker::held() const {
    return m_timer.signalsBlocked();
}

void MainRunTicker::deliver(const std::function<void()> &tick) {
    runGuarded(tick);
}

void TMainForm::createRunner() {
    m_runnerHost = std::make_unique<MainRunnerHost>(*this);
    m_runTicker = std::make_unique<MainRunTicker>(*MainTimer);
    m_runner = std::make_unique<SequenceRunner>(*m_runnerHost, *m_runTicker, RunIndex, CmdLoopRun);
}

QString TMainForm::lineNotSentText() const {
    const QString english =
        QStringLiteral("Line %s holds a NUL byte and cannot be sent; the sequence stops.");
    return ResManager ? ResManager->GetText(QStringLiteral("$LineNotSent"), english) : english;
}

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
    if (m_runner->running()) {
        showRunPicture(false);
        m_runner->stop();
        // Stop means stop: what still waits for the wire is dropped, so the servos stay where
        // the highlighted line put them.
        m_connection->drop();
        return;
    }
    if (!IsConnected())
        return;
    showRunPicture(true);
    m_runner->start();
}

void TMainForm::MainTimerTimer(QObject *) {
    m_runner->tick();
}
