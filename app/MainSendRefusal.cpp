// A text the device library refused because the board is behind (its queue already holds seconds
// of the wire) is named in the status bar: it was not sent.
#include "Main.h"

#include "BoardConnection.h"
#include "Exception.h"

void TMainForm::reportRefusedTexts() {
    // Queued: the handler that sent the text shows its command first, the refusal then stays.
    connect(m_connection, &BoardConnection::textRefused, this, &TMainForm::showTextRefused,
            Qt::QueuedConnection);
}

void TMainForm::showTextRefused(const QByteArray &text) {
    showCommandText(
        substituteArg(noteText("$TextNotSent", "Not sent: %s. The board is not keeping up: seconds "
                                               "of commands already wait for it."),
                      QString::fromUtf8(text)));
}
