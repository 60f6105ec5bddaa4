// The serial connection: opening a mapped port, the probe, writes with time limits.
#include "SerialLink.h"

#include "BoardProtocol.h"
#include "PortMap.h"
#include "ScanCandidate.h"
#include "kxlink.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <climits>

#if defined(Q_OS_UNIX)
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#endif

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

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The next piece is handed over when what the system holds will be on the wire within this
// lead (or two byte times, if longer): enough to keep the wire busy while the event loop wakes,
// little enough that the servo follows the newest position.
constexpr std::chrono::nanoseconds minimumLead = 2ms;
// Longest piece handed over at once: one position command.
constexpr qint64 pieceLimit = 9;

// What the system reports as not yet sent (the serial driver's output queue), or 0 where it
// reports nothing (a pseudo-terminal, or a system without TIOCOUTQ).
qint64 systemOutputQueue(const QSerialPort &port) {
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
    int queued = 0;
    if (::ioctl(port.handle(), TIOCOUTQ, &queued) == 0 && queued > 0)
        return queued;
#else
    Q_UNUSED(port);
#endif
    return 0;
}

// The device has hung up (unplugged, or the far end of a pty closed). Asked at every call, so
// a lost device is reported even when the call writes nothing yet (the text waits for the wire).
bool hungUp(const QSerialPort &port) {
#if defined(Q_OS_UNIX)
    pollfd device{int(port.handle()), 0, 0};
    return ::poll(&device, 1, 0) == 1 && (device.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(port);
    return false;
#endif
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
    return openDevice(device.path, baud);
}

int32_t SerialLink::openPath(const char *path, int32_t baud) {
    dropPort();
    if (!path)
        return fail(KX_ERR_ARG, QStringLiteral("kx_open: path is null"));
    const QString device = absoluteDevicePath(QFile::decodeName(path));
    if (device.isEmpty())
        return fail(KX_ERR_NO_DEVICE, QStringLiteral("kx_open: the path is empty"));
    return openDevice(device, baud);
}

int32_t SerialLink::openDevice(const QString &path, int32_t baud) {
    if (baud <= 0)
        return fail(KX_ERR_BAUD, QStringLiteral("baud rate %1 is not valid").arg(baud));

#ifndef Q_OS_WIN
    // Most ports of the default table have no device on a given machine; QSerialPort
    // would first write (and sync) a lock file for each of them, which slows a scan.
    if (!QFileInfo::exists(path))
        return fail(KX_ERR_NOT_FOUND, QStringLiteral("cannot open %1: no such device").arg(path));
#endif
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(path);
    if (!serial->setBaudRate(baud) || !serial->setDataBits(QSerialPort::Data8) ||
        !serial->setParity(QSerialPort::NoParity) || !serial->setStopBits(QSerialPort::OneStop) ||
        !serial->setFlowControl(QSerialPort::NoFlowControl))
        return fail(KX_ERR_BAUD, QStringLiteral("cannot set %1 baud 8N1 on %2: %3")
                                     .arg(baud)
                                     .arg(path, serial->errorString()));
    if (!serial->open(QIODevice::ReadWrite)) {
        return fail(openErrorCode(serial->error()),
                    QStringLiteral("cannot open %1: %2").arg(path, serial->errorString()));
    }
    serial->setReadBufferSize(readBufferLimit);
    serial->clear(QSerialPort::AllDirections);
    serial->clearError();
    m_port = std::move(serial);
    m_path = path;
    m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    m_wireFreeAt = Clock::now();
    m_lastTook = m_wireFreeAt;
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, m_port.get(),
                     [this](QSerialPort::SerialPortError error) {
                         if (!isQuietError(error))
                             onDeviceError();
                     });
    // The system took bytes it had refused: hand over the next piece.
    QObject::connect(m_port.get(), &QSerialPort::bytesWritten, m_port.get(), [this] {
        m_lastTook = Clock::now();
        pump();
    });
    m_pumpTimer = std::make_unique<QTimer>();
    m_pumpTimer->setSingleShot(true);
    m_pumpTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_pumpTimer.get(), &QTimer::timeout, m_pumpTimer.get(), [this] { pump(); });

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
    // Texts queued before the probe go before it.
    if (const int32_t queued = sendAll(deadline); queued == KX_ERR_IO)
        return queued;

    const qint64 probeLength = qint64(sizeof kxproto::probe) - 1;
    if (m_port->write(kxproto::probe, probeLength) != probeLength)
        return ioFailure(QStringLiteral("cannot send the probe to"));
    m_wireFreeAt = std::max(m_wireFreeAt, Clock::now()) + probeLength * m_byteTime;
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

int32_t SerialLink::queue(const char *text, uint32_t *ticket) {
    if (!text)
        return fail(KX_ERR_ARG, QStringLiteral("kx_exec: text is null"));
    if (const int32_t result = requireOpen())
        return result;
    // Nothing is expected from the board here; keep the input buffer empty.
    m_port->readAll();
    const uint32_t given = ticket ? nextTicket() : 0;
    if (ticket)
        *ticket = given;
    const qint64 length = qstrlen(text);
    if (length == 0)
        return succeed();
    // The device had nothing to take until now: its silence so far is no stall.
    if (!textWaits())
        m_lastTook = Clock::now();
    m_queue.push(QByteArray(text, length), given);
    pump();
    if (!m_lostReason.isEmpty() || !m_port->isOpen() || !isQuietError(m_port->error()))
        return ioFailure(QStringLiteral("cannot write to"));
    return stalledResult();
}

int32_t SerialLink::queued(uint32_t ticket) {
    if (const int32_t result = requireOpen())
        return result;
    pump();
    if (const int32_t result = requireOpen())
        return result;
    return succeed(m_queue.waiting(ticket) ? 1 : 0);
}

const char *SerialLink::portPath(int port) {
    const PortDevice device = devicePath(port);
    m_portPath = device.status == PortDevice::Found ? QFile::encodeName(device.path) : QByteArray();
    return m_portPath.constData();
}

int32_t SerialLink::scanCandidate(int port) {
    const PortDevice device = devicePath(port);
    if (device.status != PortDevice::Found)
        return fail(0, QStringLiteral("no device on port %1").arg(port));
    const QString reason = skipReason(inspectNode(device.path));
    if (!reason.isEmpty())
        return fail(0, QStringLiteral("%1 is skipped: %2").arg(device.path, reason));
    return succeed(1);
}

int32_t SerialLink::stalledMs() {
    if (!m_port || !m_port->isOpen())
        return succeed(0);
    pump();
    if (!m_port || !m_port->isOpen() || !textWaits())
        return succeed(0);
    const auto stalled =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastTook);
    return succeed(
        int32_t(std::clamp<std::chrono::milliseconds::rep>(stalled.count(), 0, INT32_MAX)));
}

bool SerialLink::textWaits() const {
    return !m_queue.isEmpty() || (m_port && m_port->bytesToWrite() > 0);
}

uint32_t SerialLink::nextTicket() {
    if (++m_lastTicket == 0)
        ++m_lastTicket;
    return m_lastTicket;
}

int32_t SerialLink::pending() {
    if (const int32_t result = requireOpen())
        return result;
    // A caller without an event loop that polls here still sees the queue go out.
    pump();
    if (const int32_t result = requireOpen())
        return result;
    return succeed(int32_t(std::min<qint64>(m_queue.bytes(), INT32_MAX)));
}

int32_t SerialLink::drop() {
    if (!m_port)
        return succeed(0);
    const qint64 dropped = m_queue.dropWaiting();
    // The rest of a command already begun still goes out, so the board never gets half of one.
    pump();
    return succeed(int32_t(std::min<qint64>(dropped, INT32_MAX)));
}

int32_t SerialLink::close() {
    if (m_port && m_port->isOpen() && m_lostReason.isEmpty())
        sendAll(QDeadlineTimer(KX_WRITE_TIMEOUT_MS));
    dropPort();
    return succeed();
}

void SerialLink::pump() {
    if (m_pumping || !m_port || !m_port->isOpen() || !m_lostReason.isEmpty())
        return;
    const QScopedValueRollback<bool> pumping(m_pumping, true);
    m_pumpTimer->stop();
    while (!m_queue.isEmpty()) {
        const Clock::time_point now = Clock::now();
        writeNow();
        if (m_port->bytesToWrite() > 0) {
            // The system takes nothing more for now; bytesWritten calls again when it does.
            if (!m_refusedSince)
                m_refusedSince = now;
            return;
        }
        m_refusedSince.reset();
        m_lastTook = now;
        const std::chrono::nanoseconds lead = std::max(minimumLead, 2 * m_byteTime);
        const std::chrono::nanoseconds busyFor = wireBusyFor(now);
        if (busyFor > lead) {
            if (QAbstractEventDispatcher::instance()) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(busyFor - lead);
                m_pumpTimer->start(wait);
            }
            return;
        }
        const QByteArray piece = m_queue.take(pieceLimit);
        if (m_port->write(piece) != piece.size()) {
            onDeviceError();
            return;
        }
        writeNow();
        m_wireFreeAt = std::max(m_wireFreeAt, now) + piece.size() * m_byteTime;
    }
}

void SerialLink::writeNow() {
    if (m_port->bytesToWrite() == 0)
        return;
    // Writes what the device takes right now, without waiting; QSerialPort::flush() would
    // count a full device as an error.
    m_port->waitForBytesWritten(0);
    if (m_port->error() == QSerialPort::TimeoutError)
        m_port->clearError();
}

int32_t SerialLink::sendAll(const QDeadlineTimer &deadline) {
    m_pumpTimer->stop();
    if (!m_queue.isEmpty()) {
        const QByteArray rest = m_queue.take(m_queue.bytes());
        if (m_port->write(rest) != rest.size())
            return ioFailure(QStringLiteral("cannot write to"));
        m_wireFreeAt = std::max(m_wireFreeAt, Clock::now()) + rest.size() * m_byteTime;
    }
    return flushOutput(deadline);
}

std::chrono::nanoseconds SerialLink::wireBusyFor(Clock::time_point now) const {
    const std::chrono::nanoseconds byTime = m_wireFreeAt > now
                                                ? std::chrono::nanoseconds(m_wireFreeAt - now)
                                                : std::chrono::nanoseconds(0);
    return std::max<std::chrono::nanoseconds>(byTime, systemOutputQueue(*m_port) * m_byteTime);
}

int32_t SerialLink::stalledResult() {
    if (!m_refusedSince || Clock::now() - *m_refusedSince < KX_WRITE_TIMEOUT_MS * 1ms)
        return succeed();
    return fail(KX_ERR_TIMEOUT,
                QStringLiteral("%1 has taken nothing for %2 ms; %3 bytes stay queued")
                    .arg(m_path)
                    .arg(KX_WRITE_TIMEOUT_MS)
                    .arg(m_queue.bytes() + m_port->bytesToWrite()));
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
    if (m_lostReason.isEmpty() && m_port->isOpen() && hungUp(*m_port))
        m_lostReason = QStringLiteral("the device hung up");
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
    m_pumpTimer.reset();
    m_queue.clear();
    m_refusedSince.reset();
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
