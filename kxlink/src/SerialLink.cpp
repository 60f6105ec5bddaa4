// The serial connection: opening a mapped port, the probe, writes with time limits.
#include "SerialLink.h"

#include "BoardProtocol.h"
#include "PortMap.h"
#include "kxlink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>

namespace kxlink {

namespace {

// Input is only read to look for the probe's answer; anything more is dropped.
constexpr qint64 readBufferLimit = 4096;

int32_t openErrorCode(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return KX_ERR_NOT_FOUND;
    case QSerialPort::PermissionError:
        return KX_ERR_PERMISSION;
    default:
        return KX_ERR_OPEN;
    }
}

// Timeouts are reported by the wait functions' results, not as failures.
bool isQuietError(QSerialPort::SerialPortError error) {
    return error == QSerialPort::NoError || error == QSerialPort::TimeoutError;
}

QString describeError(const QSerialPort &port) {
    switch (port.error()) {
    case QSerialPort::ReadError:
        // A hang-up reads as end of file, and errno then tells nothing.
        return QStringLiteral("the device hung up or cannot be read");
    case QSerialPort::ResourceError:
        return QStringLiteral("the device is gone (%1)").arg(port.errorString());
    default:
        return port.errorString();
    }
}

bool postRoutineAdded = false;

void closeSharedLinkAtExit() {
    sharedLink().close();
    // Qt forgets a post routine once it ran; a later application needs it again.
    postRoutineAdded = false;
}

} // namespace

SerialLink::SerialLink() = default;

SerialLink::~SerialLink() {
    dropPort();
}

int32_t SerialLink::open(int port, int32_t baud) {
    dropPort();
    const PortDevice device = devicePath(port);
    if (device.status == PortDevice::OutOfRange)
        return fail(KX_ERR_PORT, QStringLiteral("port %1 is out of range (%2 to %3)")
                                     .arg(port)
                                     .arg(minPort)
                                     .arg(maxPort));
    if (device.status == PortDevice::NoDevice) {
        QString text = QStringLiteral("no device on port %1").arg(port);
        if (device.overridden)
            text += QStringLiteral(" (%1 is empty)").arg(QLatin1String(overrideVariable(port)));
        return fail(KX_ERR_NO_DEVICE, text);
    }
    if (baud <= 0)
        return fail(KX_ERR_BAUD, QStringLiteral("baud rate %1 is not valid").arg(baud));

#ifndef Q_OS_WIN
    // Most ports of the default table have no device on a given machine; QSerialPort
    // would first write (and sync) a lock file for each of them, which slows a scan.
    if (!QFileInfo::exists(device.path))
        return fail(KX_ERR_NOT_FOUND,
                    QStringLiteral("cannot open %1: no such device").arg(device.path));
#endif
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(device.path);
    if (!serial->setBaudRate(baud) || !serial->setDataBits(QSerialPort::Data8) ||
        !serial->setParity(QSerialPort::NoParity) || !serial->setStopBits(QSerialPort::OneStop) ||
        !serial->setFlowControl(QSerialPort::NoFlowControl))
        return fail(KX_ERR_BAUD, QStringLiteral("cannot set %1 baud 8N1 on %2: %3")
                                     .arg(baud)
                                     .arg(device.path, serial->errorString()));
    if (!serial->open(QIODevice::ReadWrite)) {
        return fail(openErrorCode(serial->error()),
                    QStringLiteral("cannot open %1: %2").arg(device.path, serial->errorString()));
    }
    serial->setReadBufferSize(readBufferLimit);
    serial->clear(QSerialPort::AllDirections);
    serial->clearError();
    m_port = std::move(serial);
    m_path = device.path;
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, m_port.get(),
                     [this](QSerialPort::SerialPortError error) {
                         if (!isQuietError(error))
                             onDeviceError();
                     });

    if (!postRoutineAdded && QCoreApplication::instance()) {
        // Close before the application object (and its event dispatcher) goes away.
        qAddPostRoutine(closeSharedLinkAtExit);
        postRoutineAdded = true;
    }
    return succeed();
}

int32_t SerialLink::detect() {
    if (const int32_t result = requireOpen())
        return result;
    const QDeadlineTimer deadline(KX_DETECT_TIMEOUT_MS);
    // Stale bytes (an earlier answer, line noise) must not count as the answer.
    m_port->clear(QSerialPort::Input);
    m_port->readAll();

    const qint64 probeLength = qint64(sizeof kxproto::probe) - 1;
    if (m_port->write(kxproto::probe, probeLength) != probeLength)
        return ioFailure(QStringLiteral("cannot send the probe to"));
    const int32_t sent = flushOutput(deadline);
    if (sent == KX_ERR_IO)
        return sent;

    QByteArray reply;
    while (sent == KX_OK) {
        reply += m_port->readAll();
        if (reply.contains(kxproto::answerToken))
            return succeed(KX_DETECTED);
        // Keep only a tail long enough to hold a split answer.
        if (reply.size() > 256)
            reply = reply.right(int(sizeof kxproto::answerToken));
        if (deadline.hasExpired())
            break;
        if (!m_port->waitForReadyRead(int(deadline.remainingTime()))) {
            if (!m_lostReason.isEmpty() || !isQuietError(m_port->error()))
                return ioFailure(QStringLiteral("cannot read from"));
            if (m_port->bytesAvailable() == 0)
                break;
        }
    }
    m_port->clearError();
    return fail(
        KX_NO_ANSWER,
        QStringLiteral("no answer on %1 within %2 ms").arg(m_path).arg(KX_DETECT_TIMEOUT_MS));
}

int32_t SerialLink::exec(const char *text) {
    if (!text)
        return fail(KX_ERR_ARG, QStringLiteral("kx_exec: text is null"));
    if (const int32_t result = requireOpen())
        return result;
    // Nothing is expected from the board here; keep the input buffer empty.
    m_port->readAll();
    const qint64 length = qstrlen(text);
    if (length == 0)
        return succeed();
    if (m_port->write(text, length) != length)
        return ioFailure(QStringLiteral("cannot write to"));
    return flushOutput(QDeadlineTimer(KX_WRITE_TIMEOUT_MS));
}

int32_t SerialLink::pending() {
    if (const int32_t result = requireOpen())
        return result;
    return succeed(0);
}

int32_t SerialLink::drop() {
    return succeed(0);
}

int32_t SerialLink::close() {
    if (m_port && m_port->isOpen() && m_lostReason.isEmpty())
        flushOutput(QDeadlineTimer(KX_WRITE_TIMEOUT_MS));
    dropPort();
    return succeed();
}

int32_t SerialLink::succeed(int32_t result) {
    m_lastError.clear();
    return result;
}

int32_t SerialLink::fail(int32_t code, const QString &text) {
    m_lastError = text.toUtf8();
    return code;
}

int32_t SerialLink::requireOpen() {
    if (!m_port)
        return fail(KX_ERR_NOT_OPEN, QStringLiteral("no port is open"));
    if (!m_lostReason.isEmpty())
        return ioFailure(QString());
    return KX_OK;
}

int32_t SerialLink::flushOutput(const QDeadlineTimer &deadline) {
    while (m_port->bytesToWrite() > 0 && m_lostReason.isEmpty() && !deadline.hasExpired()) {
        if (!m_port->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    if (!m_lostReason.isEmpty() || !isQuietError(m_port->error()))
        return ioFailure(QStringLiteral("cannot write to"));
    if (m_port->bytesToWrite() == 0)
        return succeed();
    m_port->clearError();
    return fail(KX_ERR_TIMEOUT, QStringLiteral("%1 did not take %2 bytes in time; they stay queued")
                                    .arg(m_path)
                                    .arg(m_port->bytesToWrite()));
}

int32_t SerialLink::ioFailure(const QString &what) {
    if (m_lostReason.isEmpty())
        m_lostReason = describeError(*m_port);
    const QString text = what.isEmpty()
                             ? QStringLiteral("%1 was lost: %2").arg(m_path, m_lostReason)
                             : QStringLiteral("%1 %2: %3").arg(what, m_path, m_lostReason);
    // A port that failed a read or write is of no further use; it stays
    // "lost" until kx_exit() or the next kx_init().
    if (m_port->isOpen())
        m_port->close();
    return fail(KX_ERR_IO, text);
}

void SerialLink::onDeviceError() {
    // Reached from the event loop as well as from our own waits. A port that
    // hung up (unplugged, or the other end of a pty closed) keeps reporting
    // itself readable, so it must be closed or the event loop spins. Close
    // later, from the event loop or the next call, not inside QSerialPort's
    // own signal.
    if (m_lostReason.isEmpty())
        m_lostReason = describeError(*m_port);
    QSerialPort *port = m_port.get();
    QMetaObject::invokeMethod(
        port, [port] { port->close(); }, Qt::QueuedConnection);
}

void SerialLink::dropPort() {
    if (m_port) {
        m_port->disconnect();
        m_port->close();
        m_port.reset();
    }
    m_path.clear();
    m_lostReason.clear();
}

SerialLink &sharedLink() {
    static SerialLink link;
    return link;
}

} // namespace kxlink
