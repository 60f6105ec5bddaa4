// The serial connection: a link thread that owns the port and paces the wire; opening a mapped
// port, the probe, writes with time limits.
#include "SerialLink.h"

#include "BoardProtocol.h"
#include "PortMap.h"
#include "ScanCandidate.h"
#include "kxlink.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#endif

Q_LOGGING_CATEGORY(lcLink, "orvn.link", QtWarningMsg)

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

// The next piece is handed over when what the system holds will be on the wire within a byte
// time and this margin: enough to keep the wire busy while the link thread wakes, little enough
// that the servo follows the newest position.
constexpr std::chrono::nanoseconds wakeMargin = 300us;
// How soon a write the system refused is tried again.
constexpr std::chrono::nanoseconds refusedRetry = 2ms;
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
bool hungUp(int fd) {
#if defined(Q_OS_UNIX)
    pollfd device{fd, 0, 0};
    return fd >= 0 && ::poll(&device, 1, 0) == 1 &&
           (device.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(fd);
    return false;
#endif
}

// A pseudo-terminal's slave side (Unix98 ptys have majors 136 to 143): the system's output
// queue cannot be asked there.
bool isPseudoTerminal(int fd) {
#if defined(Q_OS_LINUX)
    struct stat node {};
    if (fd < 0 || ::fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode))
        return false;
    const unsigned major = ::major(node.st_rdev);
    return major >= 136 && major <= 143;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

// The calling thread's latest failure: kx_last_error() answers each thread for its own calls.
// Plain buffers: they must outlive the thread's own destructors, as calls at process exit come
// after those (a text longer than the buffer is cut at a character's start).
thread_local char t_lastError[1024];
thread_local char t_portPath[4096];

void copyText(char *buffer, std::size_t size, const QByteArray &text) {
    qsizetype length = std::min<qsizetype>(text.size(), qsizetype(size) - 1);
    // Never end inside a UTF-8 sequence.
    if (length < text.size())
        while (length > 0 && (uchar(text[length]) & 0xc0) == 0x80)
            --length;
    std::memcpy(buffer, text.constData(), std::size_t(length));
    buffer[length] = '\0';
}

using Lock = std::lock_guard<std::recursive_mutex>;

int32_t clampToInt32(qint64 value) {
    return int32_t(std::clamp<qint64>(value, 0, INT32_MAX));
}

void shutDownAtExit() {
    sharedLink().shutDown();
}

// Runs the link's own loop. A QThread, so that the port's notifiers find a dispatcher, although
// the loop never runs it: Qt delivers no events without an application object.
class LinkThread : public QThread {
public:
    explicit LinkThread(SerialLink &link) : m_link(link) {}

protected:
    void run() override { m_link.runLoop(); }

private:
    SerialLink &m_link;
};

} // namespace

SerialLink::SerialLink() = default;

SerialLink::~SerialLink() {
    shutDown();
}

void SerialLink::startThread() {
    std::call_once(m_threadStarted, [this] {
        m_thread = new LinkThread(*this);
        m_thread->setObjectName(QStringLiteral("kxlink"));
        m_thread->start(QThread::TimeCriticalPriority);
        // Before the statics of Qt constructed so far go away, and with 100 ms for queued text.
        std::atexit(shutDownAtExit);
    });
}

template <class Work> int32_t SerialLink::onLinkThread(Work work) {
    startThread();
    if (QThread::currentThread() == m_thread)
        return work();
    int32_t result = KX_ERR_IO;
    QByteArray error;
    bool done = false;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (m_stopping)
        return fail(KX_ERR_IO, QStringLiteral("the library is shutting down"));
    m_calls.push_back([&] {
        result = work();
        error = QByteArray(t_lastError);
        const Lock doneLock(m_mutex);
        done = true;
    });
    m_wakeup.notify_all();
    m_wakeup.wait(lock, [&] { return done; });
    copyText(t_lastError, sizeof t_lastError, error);
    return result;
}

void SerialLink::wake() {
    m_wakeRequested = true;
    m_wakeup.notify_all();
}

void SerialLink::runLoop() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    while (!m_stopping || !m_calls.empty()) {
        while (!m_calls.empty()) {
            const std::function<void()> call = std::move(m_calls.front());
            m_calls.pop_front();
            lock.unlock();
            call();
            lock.lock();
            m_wakeup.notify_all();
        }
        if (!m_lostReason.isEmpty() && m_port && m_port->isOpen())
            closeLostPort();
        m_wakeRequested = false;
        pump();
        if (m_wakeRequested || !m_calls.empty() || m_stopping)
            continue;
        if (m_nextPump)
            m_wakeup.wait_until(lock, *m_nextPump);
        else
            m_wakeup.wait(lock);
    }
}

void SerialLink::shutDown() {
    if (!m_thread || !m_thread->isRunning())
        return;
    onLinkThread([this] { return closeOnThread(); });
    {
        const Lock lock(m_mutex);
        m_stopping = true;
        m_wakeup.notify_all();
    }
    m_thread->wait();
}

int32_t SerialLink::open(int port, int32_t baud) {
    const PortDevice device = devicePath(port);
    if (device.status == PortDevice::Found)
        return onLinkThread([&] { return openDevice(device.path, baud); });
    onLinkThread([this] {
        dropPort();
        return KX_OK;
    });
    if (device.status == PortDevice::OutOfRange)
        return fail(KX_ERR_PORT, QStringLiteral("port %1 is out of range (%2 to %3)")
                                     .arg(port)
                                     .arg(minPort)
                                     .arg(maxPort));
    QString text = QStringLiteral("no device on port %1").arg(port);
    if (device.overridden)
        text += QStringLiteral(" (%1 is empty)").arg(QLatin1String(overrideVariable(port)));
    return fail(KX_ERR_NO_DEVICE, text);
}

int32_t SerialLink::openPath(const char *path, int32_t baud) {
    const QString device = path ? absoluteDevicePath(QFile::decodeName(path)) : QString();
    if (path && !device.isEmpty())
        return onLinkThread([&] { return openDevice(device, baud); });
    onLinkThread([this] {
        dropPort();
        return KX_OK;
    });
    if (!path)
        return fail(KX_ERR_ARG, QStringLiteral("kx_open: the path is null"));
    return fail(KX_ERR_NO_DEVICE, QStringLiteral("kx_open: the path is empty"));
}

int32_t SerialLink::openDevice(const QString &path, int32_t baud) {
    dropPort();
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
    QObject::connect(serial.get(), &QSerialPort::errorOccurred, serial.get(),
                     [this](QSerialPort::SerialPortError error) {
                         if (!isQuietError(error))
                             onDeviceError();
                     });
    // The system took bytes (emitted inside our own writes on the link thread).
    QObject::connect(serial.get(), &QSerialPort::bytesWritten, serial.get(), [this] {
        const Lock lock(m_mutex);
        m_lastTook = Clock::now();
    });

    const Lock lock(m_mutex);
    m_fd = int(serial->handle());
    m_pty = isPseudoTerminal(m_fd);
    m_port = std::move(serial);
    m_path = path;
    m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    m_wireFreeAt = Clock::now();
    m_lastTook = m_wireFreeAt;
    m_unwritten = 0;
    qCDebug(lcLink, "opened %s at %d baud%s", qUtf8Printable(path), int(baud),
            m_pty ? " (a pseudo-terminal)" : "");
    return succeed();
}

int32_t SerialLink::detect() {
    {
        const Lock lock(m_mutex);
        if (const int32_t result = requireOpen())
            return result;
    }
    return onLinkThread([this] { return detectOnThread(); });
}

int32_t SerialLink::detectOnThread() {
    {
        const Lock lock(m_mutex);
        if (const int32_t result = requireOpen())
            return result;
    }
    const QDeadlineTimer deadline(KX_DETECT_TIMEOUT_MS);
    // Stale bytes (an earlier answer, line noise) must not count as the answer.
    m_port->clear(QSerialPort::Input);
    m_port->readAll();
    // Texts queued before the probe go before it.
    if (const int32_t queued = sendAll(deadline); queued == KX_ERR_IO)
        return queued;

    const qint64 probeLength = qint64(sizeof kxproto::probe) - 1;
    if (m_port->write(kxproto::probe, probeLength) != probeLength) {
        const Lock lock(m_mutex);
        return ioFailure(QStringLiteral("cannot send the probe to"));
    }
    {
        const Lock lock(m_mutex);
        m_wireFreeAt = std::max(m_wireFreeAt, Clock::now()) + probeLength * m_byteTime;
    }
    const int32_t sent = flushOutput(deadline);
    if (sent == KX_ERR_IO)
        return sent;

    // The reply is awaited without the mutex: callers keep queueing meanwhile.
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
            const Lock lock(m_mutex);
            if (!m_lostReason.isEmpty() || !isQuietError(m_port->error()))
                return ioFailure(QStringLiteral("cannot read from"));
            if (m_port->bytesAvailable() == 0)
                break;
        }
    }
    m_port->clearError();
    const Lock lock(m_mutex);
    return fail(
        KX_NO_ANSWER,
        QStringLiteral("no answer on %1 within %2 ms").arg(m_path).arg(KX_DETECT_TIMEOUT_MS));
}

int32_t SerialLink::queue(const char *text, uint32_t *ticket) {
    if (!text)
        return fail(KX_ERR_ARG, QStringLiteral("kx_exec: the text is null"));
    const Lock lock(m_mutex);
    if (const int32_t result = requireOpen())
        return result;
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
    wake();
    return stalledResult();
}

int32_t SerialLink::queued(uint32_t ticket) {
    const Lock lock(m_mutex);
    if (const int32_t result = requireOpen())
        return result;
    return succeed(m_queue.waiting(ticket) ? 1 : 0);
}

const char *SerialLink::portPath(int port) {
    const PortDevice device = devicePath(port);
    copyText(t_portPath, sizeof t_portPath,
             device.status == PortDevice::Found ? QFile::encodeName(device.path) : QByteArray());
    succeed();
    return t_portPath;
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
    const Lock lock(m_mutex);
    if (m_fd < 0 || !m_lostReason.isEmpty() || !textWaits())
        return succeed(0);
    const auto stalled =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastTook);
    return succeed(clampToInt32(stalled.count()));
}

int32_t SerialLink::pending() {
    const Lock lock(m_mutex);
    if (const int32_t result = requireOpen())
        return result;
    return succeed(clampToInt32(m_queue.bytes()));
}

int32_t SerialLink::drop() {
    {
        const Lock lock(m_mutex);
        if (!m_port)
            return succeed(0);
    }
    return onLinkThread([this] { return dropOnThread(); });
}

int32_t SerialLink::dropOnThread() {
    const Lock lock(m_mutex);
    if (!m_port)
        return succeed(0);
    const qint64 dropped = m_queue.dropWaiting();
    if (m_pty && m_port->isOpen() && m_lostReason.isEmpty()) {
        // The reader's pace on a pseudo-terminal is unknown and its queue cannot be asked:
        // discard what the reader has not taken yet, in the port object and in the system.
        // What its line discipline already holds still arrives.
        m_port->clear(QSerialPort::Output);
        m_unwritten = 0;
        m_refusedSince.reset();
        m_wireFreeAt = Clock::now();
    }
    // The rest of a command already begun still goes out, so the board never gets half of one.
    pump();
    qCDebug(lcLink, "dropped %lld bytes", qlonglong(dropped));
    return succeed(clampToInt32(dropped));
}

int32_t SerialLink::close() {
    {
        const Lock lock(m_mutex);
        if (!m_port && !m_thread) {
            m_lostReason.clear();
            return succeed();
        }
    }
    return onLinkThread([this] { return closeOnThread(); });
}

int32_t SerialLink::closeOnThread() {
    bool flush = false;
    {
        const Lock lock(m_mutex);
        flush = m_port && m_port->isOpen() && m_lostReason.isEmpty();
    }
    if (flush)
        sendAll(QDeadlineTimer(KX_WRITE_TIMEOUT_MS));
    dropPort();
    return succeed();
}

void SerialLink::pump() {
    const Lock lock(m_mutex);
    m_nextPump.reset();
    if (!m_port || !m_port->isOpen() || !m_lostReason.isEmpty())
        return;
    while (!m_queue.isEmpty() || m_unwritten > 0) {
        const Clock::time_point now = Clock::now();
        if (hungUp(m_fd)) {
            m_lostReason = QStringLiteral("the device hung up");
            qCDebug(lcLink, "%s: %s", qUtf8Printable(m_path), qUtf8Printable(m_lostReason));
            closeLostPort();
            return;
        }
        const qint64 before = m_unwritten;
        writeNow();
        if (m_unwritten > 0) {
            // The system takes nothing more for now: try again shortly.
            if (m_unwritten < before)
                m_lastTook = now;
            if (!m_refusedSince)
                m_refusedSince = now;
            m_nextPump = now + refusedRetry;
            return;
        }
        m_refusedSince.reset();
        if (before > 0)
            m_lastTook = now;
        if (m_queue.isEmpty())
            return;
        const std::chrono::nanoseconds lead = m_byteTime + wakeMargin;
        const std::chrono::nanoseconds busyFor = wireBusyFor(now);
        if (busyFor > lead) {
            // Wake on the absolute clock: when the wire is a byte time and the margin from free.
            m_nextPump = now + (busyFor - lead);
            return;
        }
        const QByteArray piece = m_queue.take(pieceLimit);
        if (m_port->write(piece) != piece.size()) {
            onDeviceError();
            return;
        }
        m_lastTook = now;
        writeNow();
        m_wireFreeAt = std::max(m_wireFreeAt, now) + piece.size() * m_byteTime;
    }
}

void SerialLink::writeNow() {
    if (m_port->bytesToWrite() > 0) {
        // Writes what the device takes right now, without waiting; QSerialPort::flush() would
        // count a full device as an error.
        m_port->waitForBytesWritten(0);
        if (m_port->error() == QSerialPort::TimeoutError)
            m_port->clearError();
    }
    m_unwritten = m_port->bytesToWrite();
}

int32_t SerialLink::sendAll(const QDeadlineTimer &deadline) {
    {
        const Lock lock(m_mutex);
        if (!m_queue.isEmpty()) {
            const QByteArray rest = m_queue.take(m_queue.bytes());
            if (m_port->write(rest) != rest.size())
                return ioFailure(QStringLiteral("cannot write to"));
            m_wireFreeAt = std::max(m_wireFreeAt, Clock::now()) + rest.size() * m_byteTime;
        }
    }
    return flushOutput(deadline);
}

int32_t SerialLink::flushOutput(const QDeadlineTimer &deadline) {
    while (m_port->bytesToWrite() > 0 && !deadline.hasExpired()) {
        {
            const Lock lock(m_mutex);
            if (!m_lostReason.isEmpty())
                break;
        }
        if (!m_port->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    const Lock lock(m_mutex);
    m_unwritten = m_port->bytesToWrite();
    if (!m_lostReason.isEmpty() || !isQuietError(m_port->error()))
        return ioFailure(QStringLiteral("cannot write to"));
    if (m_unwritten == 0)
        return succeed();
    m_port->clearError();
    return fail(KX_ERR_TIMEOUT, QStringLiteral("%1 did not take %2 bytes in time; they stay queued")
                                    .arg(m_path)
                                    .arg(m_unwritten));
}

std::chrono::nanoseconds SerialLink::wireBusyFor(Clock::time_point now) const {
    const std::chrono::nanoseconds byTime = m_wireFreeAt > now
                                                ? std::chrono::nanoseconds(m_wireFreeAt - now)
                                                : std::chrono::nanoseconds(0);
    return std::max<std::chrono::nanoseconds>(byTime, systemOutputQueue(*m_port) * m_byteTime);
}

bool SerialLink::textWaits() const {
    return !m_queue.isEmpty() || m_unwritten > 0;
}

uint32_t SerialLink::nextTicket() {
    if (++m_lastTicket == 0)
        ++m_lastTicket;
    return m_lastTicket;
}

int32_t SerialLink::stalledResult() {
    if (!m_refusedSince || Clock::now() - *m_refusedSince < KX_WRITE_TIMEOUT_MS * 1ms)
        return succeed();
    return fail(KX_ERR_TIMEOUT,
                QStringLiteral("%1 has taken nothing for %2 ms; %3 bytes stay queued")
                    .arg(m_path)
                    .arg(KX_WRITE_TIMEOUT_MS)
                    .arg(m_queue.bytes() + m_unwritten));
}

int32_t SerialLink::succeed(int32_t result) {
    t_lastError[0] = '\0';
    return result;
}

int32_t SerialLink::fail(int32_t code, const QString &text) {
    copyText(t_lastError, sizeof t_lastError, text.toUtf8());
    qCDebug(lcLink, "%s (result %d)", t_lastError, int(code));
    return code;
}

const char *SerialLink::lastError() const {
    return t_lastError;
}

int32_t SerialLink::escaped(const char *function, const char *what) {
    return fail(KX_ERR_IO, QStringLiteral("%1 failed inside the library: %2")
                               .arg(QLatin1String(function), QString::fromLocal8Bit(what)));
}

int32_t SerialLink::requireOpen() {
    if (m_fd < 0 && m_lostReason.isEmpty())
        return fail(KX_ERR_NOT_OPEN, QStringLiteral("no port is open"));
    if (m_lostReason.isEmpty() && hungUp(m_fd))
        m_lostReason = QStringLiteral("the device hung up");
    if (!m_lostReason.isEmpty())
        return ioFailure(QString());
    return KX_OK;
}

int32_t SerialLink::ioFailure(const QString &what) {
    if (m_lostReason.isEmpty())
        m_lostReason = m_port && QThread::currentThread() == m_thread
                           ? describeError(*m_port)
                           : QStringLiteral("the device failed");
    const QString text = what.isEmpty()
                             ? QStringLiteral("%1 was lost: %2").arg(m_path, m_lostReason)
                             : QStringLiteral("%1 %2: %3").arg(what, m_path, m_lostReason);
    // A port that failed a read or write is of no further use; it stays "lost" until
    // kx_exit() or the next kx_init().
    closeLostPort();
    return fail(KX_ERR_IO, text);
}

void SerialLink::onDeviceError() {
    // A port that hung up (unplugged, or the other end of a pty closed) is closed by the link
    // thread's loop, not inside QSerialPort's own signal.
    const Lock lock(m_mutex);
    if (m_lostReason.isEmpty() && m_port)
        m_lostReason = describeError(*m_port);
    qCDebug(lcLink, "%s: %s", qUtf8Printable(m_path), qUtf8Printable(m_lostReason));
    wake();
}

void SerialLink::closeLostPort() {
    if (QThread::currentThread() != m_thread) {
        // The link thread closes it; callers see the lost reason meanwhile.
        wake();
        return;
    }
    const Lock lock(m_mutex);
    if (m_port && m_port->isOpen())
        m_port->close();
    m_fd = -1;
    m_unwritten = 0;
    m_nextPump.reset();
}

void SerialLink::dropPort() {
    const Lock lock(m_mutex);
    m_nextPump.reset();
    m_queue.clear();
    m_refusedSince.reset();
    m_unwritten = 0;
    if (m_port) {
        m_port->disconnect();
        m_port->close();
        m_port.reset();
    }
    m_fd = -1;
    m_pty = false;
    m_path.clear();
    m_lostReason.clear();
}

SerialLink &sharedLink() {
    // Never destroyed: the link thread is stopped at exit by shutDown(), before the statics it
    // uses go away.
    static SerialLink *const link = new SerialLink;
    return *link;
}

} // namespace kxlink
