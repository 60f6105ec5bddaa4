// The main window's side of the connection: the progress window during a scan, the connected
// state in the buttons and the status bar, and the messages.
#include "Main.h"

#include "BoardConnection.h"
#include "Dialogs.h"
#include "Exception.h"
#include "MainConnectionHost.h"
#include "Message.h"
#include "ResManager.h"
#include "StrToInt.h"

#include <QCloseEvent>

namespace {
QString text(const TResManager *manager, const char *key) {
    return manager ? manager->GetText(QString::fromLatin1(key), QString()) : QString();
}
} // namespace

MainConnectionHost::MainConnectionHost(TMainForm &form) : m_form(form) {}

MainConnectionHost::~MainConnectionHost() = default;

void MainConnectionHost::scanStarted() {
    m_progress = std::make_unique<TMessageForm>(&m_form);
    m_progress->SetMessage(text(m_form.ResManager, "$DetectComMessage"));
    m_progress->show();
}

void MainConnectionHost::scanEnded() {
    if (m_progress) {
        m_progress->close();
        m_progress.reset();
    }
    // A close asked for during the scan stopped it and waited for its end.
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
    // The first thing the board receives, when the user asked for it.
    m_form.goHomeOnConnect();
}

// The engine has ended every move and tick with the connection.
void MainConnectionHost::showDisconnected() {
    m_form.showRunPicture(false);
    m_form.ButtonComOpen->SetEnabled(true);
    m_form.ButtonComClose->SetEnabled(false);
}

// The program's message, then on lines of their own the device and the cause.
void MainConnectionHost::reportOpenFailed(int port) {
    QStringList lines{
        substituteArg(text(m_form.ResManager, "$DetectComFailed"), QString::number(port))};
    const TResManager *manager = m_form.ResManager;
    lines << failureReasonLines(m_form.m_connection->lastFailure(),
                                [manager](const QString &key, const QString &english) {
                                    return manager ? manager->GetText(key, english) : english;
                                });
    ShowMessage(lines.join(u'\n'));
}

// As Disconnect leaves it (the connection is closed already); the engine has ended every move
// and tick before the message shows.
void MainConnectionHost::reportLost(int port) {
    m_form.showRunPicture(false);
    ShowMessage(substituteArg(text(m_form.ResManager, "$BoardLost"), QString::number(port)));
}

void TMainForm::createConnection() {
    m_connectionHost = std::make_unique<MainConnectionHost>(*this);
    MainConnectionHost *host = m_connectionHost.get();
    connect(m_connection, &BoardConnection::scanStarted, this, [host] { host->scanStarted(); });
    connect(m_connection, &BoardConnection::scanEnded, this, [host] { host->scanEnded(); });
    connect(m_connection, &BoardConnection::connected, this,
            [host](int port) { host->showConnected(port); });
    connect(m_connection, &BoardConnection::disconnected, this,
            [host] { host->showDisconnected(); });
    connect(m_connection, &BoardConnection::openFailed, this,
            [host](int port) { host->reportOpenFailed(port); });
    connect(m_connection, &BoardConnection::lost, this,
            [host](int port, const QString &) { host->reportLost(port); });
}

bool TMainForm::IsConnected() const {
    return m_connection->isConnected();
}

quint64 TMainForm::governorCuts() const {
    return m_connection->governorCuts();
}

void TMainForm::ButtonComOpenClick(QObject *) {
    OpenPort();
}

void TMainForm::ButtonComCloseClick(QObject *) {
    ClosePort();
}

// A chosen port is open (or has failed) when this returns; AUTO starts the scan, whose result
// comes later, and returns whether it started. Refused while a scan runs.
bool TMainForm::OpenPort() {
    const int32_t baud = StrToInt(ComboBoxBaud->Text());
    const int index = ComboBoxPort->ItemIndex();
    if (index == 0)
        return DetectPort(baud);
    return m_connection->open(index, baud);
}

// Starts the scan of ports 1 to 20 off the GUI thread; the progress window shows until it ends.
bool TMainForm::DetectPort(int32_t baud) {
    return m_connection->startScan(baud);
}

void TMainForm::ClosePort() {
    m_connection->close();
}

// Closing during a scan stops the scan; the window closes, and the close handler runs, once the
// scan has ended.
void TMainForm::closeEvent(QCloseEvent *event) {
    if (m_connection->scanning()) {
        m_closeAfterScan = true;
        m_connection->cancelScan();
        event->ignore();
        return;
    }
    if (!mayLoseCommandList()) {
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}
