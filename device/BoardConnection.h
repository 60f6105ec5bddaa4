// The connection to the board over the device library: opening a chosen port, scanning ports
// 1 to 20 for a board, closing, and noticing a board that has gone away. What the user sees of
// it goes through a ConnectionHost.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

// The connection's side in the window: progress, the connected state and the messages.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    virtual void scanStarted() {}
    // Between two ports of a scan, for example to keep a progress window painted.
    virtual void scanStep() {}
    // The scan is over and the connection can be used (or closed) again.
    virtual void scanEnded() {}
    virtual void showConnected(int port) = 0;
    virtual void showDisconnected() = 0;
    virtual void reportOpenFailed(int port) = 0;
    // The board on `port` has gone away; the connection is already closed.
    virtual void reportLost(int port) = 0;
};

class BoardConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int firstScanPort = 1;
    static constexpr int lastScanPort = 20;
    // How often an idle connection asks the library whether the device is still there.
    static constexpr int deviceCheckIntervalMs = 250;

    explicit BoardConnection(ConnectionHost &host, QObject *parent = nullptr);

    // Port 0 scans ports 1 to 20; any other number opens that port. Every call that opens or
    // closes is refused (returns false, calls nothing) while a scan runs: the host's progress
    // display pumps events, and a second scan would close the first one's port under it.
    bool openPort(int port, int32_t baud);
    bool open(int port, int32_t baud);
    bool scan(int32_t baud);
    bool close();

    bool isConnected() const { return m_connected; }
    int port() const { return m_port; }
    bool scanning() const { return m_scanning; }

    // Hands a text to the library, connected or not, as the window always has; a device that
    // has gone away is noticed from the result.
    void send(const QByteArray &text);
    // True while the library still holds text sent before, or once the device is found gone
    // (nothing more should be sent then).
    bool lineWaiting();
    // Asks the library whether the device is still there; cheap, no bytes are sent.
    void checkDevice();

private:
    void setConnected(int port);
    void setDisconnected();
    // A library result: KX_ERR_IO while connected means the device is gone.
    bool notice(int32_t result);

    ConnectionHost &m_host;
    QTimer m_deviceCheck;
    bool m_connected = false;
    int m_port = 0;
    bool m_scanning = false;
};
