#include "BoardConnection.h"

#include "kxlink.h"

#include <QThread>

BoardConnection::BoardConnection(ConnectionHost &host, QObject *parent)
    : QObject(parent), m_host(host) {
    m_deviceCheck.setInterval(deviceCheckIntervalMs);
    QObject::connect(&m_deviceCheck, &QTimer::timeout, this, &BoardConnection::checkDevice);
}

bool BoardConnection::openPort(int port, int32_t baud) {
    return port == 0 ? scan(baud) : open(port, baud);
}

bool BoardConnection::open(int port, int32_t baud) {
    if (m_scanning)
        return false;
    if (kx_init(static_cast<int16_t>(port), baud) != 0) {
        m_host.reportOpenFailed(port);
        return false;
    }
    QThread::msleep(1);
    setConnected(port);
    return true;
}

bool BoardConnection::scan(int32_t baud) {
    if (m_scanning)
        return false;
    m_scanning = true;
    m_host.scanStarted();
    int found = 0;
    for (int port = firstScanPort; port <= lastScanPort; ++port) {
        if (kx_init(static_cast<int16_t>(port), baud) != 0)
            continue;
        QThread::msleep(1);
        if ((kx_detect_device() & 0xFF) == 1) {
            found = port;
            break;
        }
        kx_exit();
        m_host.scanStep();
    }
    m_scanning = false;
    if (found != 0)
        setConnected(found);
    m_host.scanEnded();
    return found != 0;
}

bool BoardConnection::close() {
    if (m_scanning)
        return false;
    kx_exit();
    setDisconnected();
    return true;
}

void BoardConnection::send(const QByteArray &text) {
    notice(kx_exec(text.constData()));
}

bool BoardConnection::lineWaiting() {
    const int32_t pending = kx_pending();
    return notice(pending) || pending > 0;
}

void BoardConnection::checkDevice() {
    if (m_connected && !m_scanning)
        notice(kx_pending());
}

void BoardConnection::setConnected(int port) {
    m_connected = true;
    m_port = port;
    m_deviceCheck.start();
    m_host.showConnected(port);
}

void BoardConnection::setDisconnected() {
    m_connected = false;
    m_deviceCheck.stop();
    m_host.showDisconnected();
}

bool BoardConnection::notice(int32_t result) {
    if (result != KX_ERR_IO || !m_connected)
        return false;
    // Closed as Disconnect closes it, then reported once: the state shown is the library's.
    const int port = m_port;
    close();
    m_host.reportLost(port);
    return true;
}
