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
#include <QTextDocument>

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

void MainRunnerHost::runnerEnded() {
    m_form.showRunPicture(false);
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

std::optional<int64_t> MainRunTicker::nextDue() const {
    return held() ? std::nullopt : m_timer.NextDue();
}

void MainRunTicker::deliver(const std::function<void()> &tick) {
    runGuarded(tick);
}

// The engine: it owns the channels, the connection, the runner and recording; the window
// shows what it reports.
void TMainForm::createEngine() {
    m_engine = std::make_unique<MotionEngine>();
    m_channels = &m_engine->channels();
    m_connection = &m_engine->connection();
    m_recording = &m_engine->recording();
    // Lines read from a Latin-1 file go out as the bytes they were read from.
    m_engine->setListEncoder(
        [this](const QString &text) { return m_sequenceFile->wireBytes(text); });
    // A timed line starts where the sliders stand (what was last commanded, or where they
    // started).
    m_engine->setStartFromModel(true);
    connect(m_engine.get(), &MotionEngine::positionsCommanded, this, &TMainForm::showPositions);
    connect(m_engine.get(), &MotionEngine::lineRefused, this,
            [this](int line, MotionEngine::Refusal why, int channel) {
                showRefusal(line, int(why), channel);
            });
    connect(m_engine.get(), &MotionEngine::lineClamped, this,
            [this](const QString &text) { showCommandText(withClampNote(text)); });
    connect(m_engine.get(), &MotionEngine::malformedTimedLine, this,
            &TMainForm::showMalformedTimedLine);
    connect(m_engine.get(), &MotionEngine::timedLineStretched, this,
            &TMainForm::showTimedLineStretched);
}

void TMainForm::createRunner() {
    m_runnerHost = std::make_unique<MainRunnerHost>(*this);
    m_runTicker = std::make_unique<MainRunTicker>(*MainTimer);
    m_engine->attachRunner(*m_runnerHost, *m_runTicker, RunIndex, CmdLoopRun);
    m_runner = &m_engine->runner();
    // Lines sent ahead from the engine's thread follow the list as it stands.
    // The engine as context: it and its runner go before the document does.
    connect(MainRichEdit->document(), &QTextDocument::contentsChanged, m_engine.get(),
            [this] { m_runner->listChanged(); });
}

QString TMainForm::lineNotSentText() const {
    const QString english =
        QStringLiteral("Line %s holds a NUL byte and cannot be sent; it is skipped.");
    return ResManager ? ResManager->GetText(QStringLiteral("$LineNotSent"), english) : english;
}

// Each picture is made once: the button's drawn states of every new pixmap stay in Qt's pixmap
// cache (up to 10 MB), so a new one at each connect, disconnect, run and stop only adds to it.
void TMainForm::showRunPicture(bool running) {
    QPixmap &glyph = running ? m_stopGlyph : m_runGlyph;
    if (glyph.isNull())
        glyph = transparentPicture(
            loadResourcePicture(running ? QStringLiteral("BMP_STOP") : QStringLiteral("BMP_RUN")));
    SpeedButtonRunCmd->SetGlyph(glyph);
}

void TMainForm::Menu_Operate_RunCmdClick(QObject *) {
    // Stopping always works, so a sequence left running after a disconnect can be stopped;
    // starting needs a connection.
    if (m_runner->running()) {
        showRunPicture(false);
        m_runner->stop();
        // Stop means stop: every move and tick ends and what still waits for the wire is
        // dropped, so the servos stay where the highlighted line put them.
        m_engine->stopAll();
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
