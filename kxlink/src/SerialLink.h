// The one serial connection behind the kx_ functions.
#pragma once

#include "SendQueue.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QSerialPort;
class QTimer;

namespace kxlink {

class SerialLink {
public:
    SerialLink();
    ~SerialLink();
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    int32_t open(int port, int32_t baud);
    int32_t openPath(const char *path, int32_t baud);
    int32_t detect();
    int32_t exec(const char *text) { return queue(text, nullptr); }
    // Queues like exec(); a non-null ticket receives the text's ticket (never 0).
    int32_t queue(const char *text, uint32_t *ticket);
    int32_t queued(uint32_t ticket);
    const char *portPath(int port);
    int32_t scanCandidate(int port);
    int32_t stalledMs();
    int32_t pending();
    int32_t drop();
    int32_t close();
    const char *lastError() const { return m_lastError.constData(); }

private:
    int32_t openDevice(const QString &path, int32_t baud);
    // Text waits for the device: in our queue or in the port object.
    bool textWaits() const;
    uint32_t nextTicket();
    int32_t succeed(int32_t result = 0);
    int32_t fail(int32_t code, const QString &text);
    // KX_OK when a port is open; otherwise records why not and returns the code.
    int32_t requireOpen();
    // Waits until queued output is written or the deadline passes: KX_OK,
    // KX_ERR_TIMEOUT (still queued) or KX_ERR_IO.
    int32_t flushOutput(const QDeadlineTimer &deadline);
    // Hands the system as much of the queue as keeps it about one command ahead of the wire,
    // and sets the timer for the next piece.
    void pump();
    // Hands the system what the port object holds, as far as the system takes it now.
    void writeNow();
    // Hands the system the whole queue and waits for it until the deadline (before the probe
    // and before closing).
    int32_t sendAll(const QDeadlineTimer &deadline);
    // How long the wire stays busy with what the system holds: by the wire time of what was
    // handed over, or by what the system reports, whichever is longer.
    std::chrono::nanoseconds wireBusyFor(std::chrono::steady_clock::time_point now) const;
    // KX_ERR_TIMEOUT when the device has taken nothing for a while although text waits.
    int32_t stalledResult();
    // Marks the port lost, closes it and reports KX_ERR_IO.
    int32_t ioFailure(const QString &what);
    void onDeviceError();
    void dropPort();

    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<QTimer> m_pumpTimer;
    QString m_path;
    SendQueue m_queue;
    // One byte on the wire: start bit, 8 data bits, stop bit.
    std::chrono::nanoseconds m_byteTime{0};
    // When the wire will have sent everything handed over so far.
    std::chrono::steady_clock::time_point m_wireFreeAt;
    // Since when the system has refused more bytes; unset while it takes them.
    std::optional<std::chrono::steady_clock::time_point> m_refusedSince;
    // pump() is running: the port's own signals must not enter it again.
    bool m_pumping = false;
    // Set when the device went away under an open port; reported until closed.
    QString m_lostReason;
    QByteArray m_lastError;
    // When the device last took bytes, or text began to wait for it after a pause.
    std::chrono::steady_clock::time_point m_lastTook;
    uint32_t m_lastTicket = 0;
    // kx_port_path()'s answer, kept until the next call.
    QByteArray m_portPath;
};

// The process-wide link used by the C functions.
SerialLink &sharedLink();

} // namespace kxlink
