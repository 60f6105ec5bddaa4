// Connecting to the board on a chosen port or by scanning ports 1 to 20, and disconnecting.
#include "Main.h"

#include "Dialogs.h"
#include "Exception.h"
#include "Message.h"
#include "ResManager.h"
#include "StrToInt.h"
#include "kxlink.h"

#include <QApplication>
#include <QThread>
#include <memory>

namespace {
constexpr int kFirstScanPort = 1;
constexpr int kLastScanPort = 20;

QString text(const TResManager *manager, const char *key) {
    return manager ? manager->GetText(QString::fromLatin1(key), QString()) : QString();
}

// Keeps the progress window painted while the scan holds the GUI thread. User input waits, and
// the sequence timer's ticks are held off by the caller, so nothing else reaches the library.
void repaintNow(QWidget *window) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    window->repaint();
}
} // namespace

bool TMainForm::IsConnected() const {
    return !ButtonComOpen->Enabled();
}

void TMainForm::ButtonComOpenClick(QObject *) {
    OpenPort();
}

void TMainForm::ButtonComCloseClick(QObject *) {
    ClosePort();
}

bool TMainForm::OpenPort() {
    const int32_t baud = StrToInt(ComboBoxBaud->Text());
    const int index = ComboBoxPort->ItemIndex();
    if (index == 0) {
        if (!DetectPort(baud))
            return false;
        ButtonComOpen->SetEnabled(false);
        ButtonComClose->SetEnabled(true);
        return true;
    }
    try {
        // A port that does not open is a failure, reported like any other.
        if (kx_init(static_cast<int16_t>(index), baud) != 0)
            throw Exception(QString::fromUtf8(kx_last_error()));
        QThread::msleep(1);
        MainStatusBar->Panel(1).SetText(text(ResManager, "$ProtCom") + QString::number(index));
        ButtonComOpen->SetEnabled(false);
        ButtonComClose->SetEnabled(true);
        return true;
    } catch (...) {
        ShowMessage(SubstituteArg(text(ResManager, "$DetectComFailed"), QString::number(index)));
        return false;
    }
}

bool TMainForm::DetectPort(int32_t baud) {
    // The window is closed and destroyed on every way out of the scan.
    std::unique_ptr<TMessageForm, void (*)(TMessageForm *)> progress(new TMessageForm(this),
                                                                     [](TMessageForm *form) {
                                                                         form->close();
                                                                         delete form;
                                                                     });
    const QSignalBlocker noTicks(MainTimer);
    progress->SetMessage(text(ResManager, "$DetectComMessage"));
    progress->show();
    repaintNow(progress.get());
    for (int port = kFirstScanPort; port <= kLastScanPort; ++port) {
        if (kx_init(static_cast<int16_t>(port), baud) != 0)
            continue;
        QThread::msleep(1);
        if ((kx_detect_device() & 0xFF) == 1) {
            MainStatusBar->Panel(1).SetText(text(ResManager, "$ProtCom") + QString::number(port));
            return true;
        }
        kx_exit();
        repaintNow(progress.get());
    }
    return false;
}

void TMainForm::ClosePort() {
    kx_exit();
    ButtonComOpen->SetEnabled(true);
    ButtonComClose->SetEnabled(false);
}
