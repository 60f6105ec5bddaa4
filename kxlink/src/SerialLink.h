// The one serial connection behind the kx_ functions.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cstdint>
#include <memory>

class QSerialPort;

namespace kxlink {

class SerialLink {
public:
    SerialLink();
    ~SerialLink();
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    int32_t open(int port, int32_t baud);
    int32_t detect();
    int32_t exec(const char *text);
    int32_t pending();
    int32_t drop();
    int32_t close();
    const char *lastError() const { return m_lastError.constData(); }

private:
    int32_t succeed(int32_t result = 0);
    int32_t fail(int32_t code, const QString &text);
    // KX_OK when a port is open; otherwise records why not and returns the code.
    int32_t requireOpen();
    // Waits until queued output is written or the deadline passes: KX_OK,
    // KX_ERR_TIMEOUT (still queued) or KX_ERR_IO.
    int32_t flushOutput(const QDeadlineTimer &deadline);
    // Marks the port lost, closes it and reports KX_ERR_IO.
    int32_t ioFailure(const QString &what);
    void onDeviceError();
    void dropPort();

    std::unique_ptr<QSerialPort> m_port;
    QString m_path;
    // Set when the device went away under an open port; reported until closed.
    QString m_lostReason;
    QByteArray m_lastError;
};

// The process-wide link used by the C functions.
SerialLink &sharedLink();

} // namespace kxlink
