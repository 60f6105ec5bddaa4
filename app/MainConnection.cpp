// The main window's side of the connection: the progress window during a scan, the connected
// state in the buttons and the status bar, and the messages.
#include "Main.h"

#include "Dialogs.h"
#include "Exception.h"
#include "MainConnectionHost.h"
#include "Message.h"
#include "ResManager.h"
#include "StrToInt.h"

#include <QApplication>
#include <QCloseEvent>

namespace {
QString text(const TResManager *manager, const char *key) {
    return manager ? manager->GetText(QString::fromLatin1(key), QString()) : QString();
}

// Keeps the progress window painted while the scan holds the GUI thread.
void repaintNow(QWidget *window) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    window->repaint();
}
} // namespace

MainConnectionHost::MainConnectionHost(TMainForm &form) : m_form(form) {}

MainConnectionHost::~MainConnectionHost() = default;

void MainConnectionHost::scanStarted() {
    // The sequence timer's ticks are held off, so nothing else reaches the library.
    m_noTicks.emplace(m_form.MainTimer);
    m_progress = std::make_unique<TMessageForm>(&m_form);
    m_progress->SetMessage(text(m_form.ResManager, "$DetectComMessage"));
    m_progress->show();
    repaintNow(m_progress.get());
}

void MainConnectionHost::scanStep() {
    repaintNow(m_progress.get());
}

void MainConnectionHost::scanEnded() {
    m_progress->close();
    m_progress.reset();
    m_noTicks.reset();
    // A close asked for during the scan waited for it.
    if (m_form.m_closeAfterScan) {
        m_form.m_closeAfterScan = false;
        m_form.close();
    }
}

void MainConnectionHost::showConnected(int port) {
    m_form.MainStatusBar->Panel(1).SetText(text(m_form.ResManager, "$ProtCom") +
                                           QString::number(port));
    m_form.ButtonComOpen->SetEnabled(false);
    m_form.ButtonComClose->SetEnabled(true);
}

void MainConnectionHost::showDisconnected() {
    m_form.ButtonComOpen->SetEnabled(true);
    m_form.ButtonComClose->SetEnabled(false);
}

void MainConnectionHost::reportOpenFailed(int port) {
    ShowMessage(substituteArg(text(m_form.ResManager, "$DetectComFailed"), QString::number(port)));
}

// As Disconnect leaves it (the connection is closed already), with the runner stopped.
void MainConnectionHost::reportLost(int port) {
    m_form.showRunPicture(false);
    m_form.MainTimer->SetEnabled(false);
    ShowMessage(substituteArg(text(m_form.ResManager, "$BoardLost"), QString::number(port)));
}

void TMainForm::createConnection() {
    m_connectionHost = std::make_unique<MainConnectionHost>(*this);
    m_connection = std::make_unique<BoardConnection>(*m_connectionHost);
}

bool TMainForm::IsConnected() const {
    return m_connection->isConnected();
}

void TMainForm::ButtonComOpenClick(QObject *) {
    OpenPort();
}

void TMainForm::ButtonComCloseClick(QObject *) {
    ClosePort();
}

bool TMainForm::OpenPort() {
    return m_connection->openPort(ComboBoxPort->ItemIndex(), StrToInt(ComboBoxBaud->Text()));
}

bool TMainForm::DetectPort(int32_t baud) {
    return m_connection->scan(baud);
}

void TMainForm::ClosePort() {
    m_connection->close();
}

// Closing waits for a running scan: the close handler then runs once the scan is over.
void TMainForm::closeEvent(QCloseEvent *event) {
    if (m_connection->scanning()) {
        m_closeAfterScan = true;
        event->ignore();
        return;
    }
    if (!mayLoseCommandList()) {
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}
