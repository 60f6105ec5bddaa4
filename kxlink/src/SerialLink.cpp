// The serial connection: calls handed to the link thread, the queue handed to the wire piece by
// piece, the probe, writes with time limits, a lost device.
#include "SerialLink.h"

#include "BoardProtocol.h"
#include "DeviceOpen.h"
#include "LastError.h"
#include "PortMap.h"
#include "ScanCandidate.h"
#include "kxlink.h"

#include <QFile>
#include <QSerialPort>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kxlink {

namespace {

using namespace std::chrono_literals;
using Lock = std::lock_guard<std::mutex>;

// How soon a write the system refused is tried again.
constexpr std::chrono::nanoseconds refusedRetry = 2ms;
// Longest piece handed over at once: one position command.
constexpr qint64 pieceLimit = 9;
// The queue holds at least this much, whatever the baud rate: a line of sixteen commands and
// then some.
constexpr qint64 minQueueLimit = 1024;

int32_t clampToInt32(qint64 value) {
    return int32_t(std::clamp<qint64>(value, 0, INT32_MAX));
}

void shutDownAtExit() {
    sharedLink().shutDown();
}

} // namespace

SerialLink::SerialLink() = default;

SerialLink::~SerialLink() {
    shutDown();
}

LinkThread &SerialLink::thread() {
    std::call_once(m_threadStarted, [this] {
        auto *thread = new LinkThread([this] { return serve(); });
        thread->setObjectName(QStringLiteral("kxlink"));
        m_thread = thread;
        thread->start(QThread::TimeCriticalPriority);
        // Before the statics of Qt constructed so far go away, and with 100 ms for queued text.
        std::atexit(shutDownAtExit);
    });
    return *m_thread.load();
}

std::optional<SerialLink::Clock::time_point> SerialLink::serve() {
    bool lostPort = false;
    {
        const Lock lock(m_mutex);
        lostPort = !m_state.lostReason.isEmpty();
    }
    if (lostPort && m_port && m_port->isOpen())
        closeLostPort();
    pump();
    return m_nextPump;
}

void SerialLink::shutDown() {
    LinkThread *const thread = m_thread.load();
    if (!thread || !thread->isRunning())
        return;
    thread->call([this] { return closeOnThread(); });
    thread->stop();
}

int32_t SerialLink::open(int port, int32_t baud) {
    const PortDevice device = devicePath(port);
    if (device.status == PortDevice::Found)
        return onLinkThread([&] { return openOnThread(device.path, baud); });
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
        return onLinkThread([&] { return openOnThread(device, baud); });
    onLinkThread([this] {
        dropPort();
        return KX_OK;
    });
    if (!path)
        return fail(KX_ERR_ARG, QStringLiteral("kx_open: the path is null"));
    return fail(KX_ERR_NO_DEVICE, QStringLiteral("kx_open: the path is empty"));
}

int32_t SerialLink::openOnThread(const QString &path, int32_t baud) {
    dropPort();
    OpenedDevice opened;
    if (const int32_t result = openDevice(path, baud, opened))
        return result;
    QObject::connect(opened.port.get(), &QSerialPort::errorOccurred, opened.port.get(),
                     [this](QSerialPort::SerialPortError error) {
                         if (!isQuietError(error))
                             onDeviceError();
                     });
    // The system took bytes (emitted inside our own writes on the link thread).
    QObject::connect(opened.port.get(), &QSerialPort::bytesWritten, opened.port.get(), [this] {
        const Lock lock(m_mutex);
        m_state.lastTook = Clock::now();
    });
    m_port = std::move(opened.port);
    m_pty = opened.pty;
    const Clock::time_point now = Clock::now();
    m_pacer.start(baud, now);
    {
        const Lock lock(m_mutex);
        m_state.queueLimit =
            std::max(m_pacer.bytesIn(std::chrono::milliseconds(KX_QUEUE_LIMIT_MS)), minQueueLimit);
        m_state.fd = opened.fd;
        m_state.hasPort = true;
        m_state.path = path;
        m_state.lastTook = now;
        m_state.unwritten = 0;
    }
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
        const QString reason = portFailureReason();
        const Lock lock(m_mutex);
        return lost(QStringLiteral("cannot send the probe to"), reason);
    }
    m_pacer.handedOver(probeLength, Clock::now());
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
        if (deadline.hasExpired()) {
            // A link thread that woke late (a loaded machine) still counts an answer that came
            // in time: one last look at what the system holds, without waiting.
            if (m_port->waitForReadyRead(0)) {
                reply += m_port->readAll();
                if (reply.contains(kxproto::answerToken))
                    return succeed(KX_DETECTED);
            }
            break;
        }
        if (!m_port->waitForReadyRead(int(deadline.remainingTime()))) {
            const bool portFailed = !isQuietError(m_port->error());
            const QString reason = portFailed ? portFailureReason() : QString();
            {
                const Lock lock(m_mutex);
                if (!m_state.lostReason.isEmpty() || portFailed)
                    return lost(QStringLiteral("cannot read from"), reason);
            }
            if (m_port->bytesAvailable() == 0)
                break;
        }
    }
    m_port->clearError();
    const Lock lock(m_mutex);
    return fail(KX_NO_ANSWER, QStringLiteral("no answer on %1 within %2 ms")
                                  .arg(m_state.path, QString::number(KX_DETECT_TIMEOUT_MS)));
}

int32_t SerialLink::queue(const char *text, uint32_t *ticket) {
    // Nothing taken, no ticket: whatever the reason.
    if (ticket)
        *ticket = 0;
    if (!text)
        return fail(KX_ERR_ARG, QStringLiteral("kx_exec: the text is null"));
    const Lock lock(m_mutex);
    if (const int32_t result = requireOpen())
        return result;
    const qint64 length = qstrlen(text);
    const QByteArray bytes(text, length);
    // A board that reads slower than the caller writes must not grow the queue without end: a
    // backlog of minutes would reach the servo late and make closing wait. A text is always
    // taken into an empty queue, however long: refusing it could only lose it.
    if (m_state.queue.bytes() > 0 && m_state.queue.bytes() + length > m_state.queueLimit &&
        !m_state.queue.wouldReplace(bytes))
        return fail(KX_ERR_FULL,
                    QStringLiteral("%1: %2 bytes wait, more than the wire sends in %3 ms; the "
                                   "text of %4 bytes is not queued")
                        .arg(m_state.path, QString::number(m_state.queue.bytes()),
                             QString::number(KX_QUEUE_LIMIT_MS), QString::number(length)));
    // A command that replaces a waiting one takes over its ticket: the slot keeps one.
    uint32_t given = ticket ? m_state.queue.ticketFor(bytes) : 0;
    if (ticket && given == 0)
        given = nextTicket();
    if (ticket)
        *ticket = given;
    if (length == 0)
        return succeed();
    // The device had nothing to take until now: its silence so far is no stall.
    if (!textWaits())
        m_state.lastTook = Clock::now();
    m_state.queue.push(bytes, given);
    thread().wake();
    return stalledResult();
}

int32_t SerialLink::queued(uint32_t ticket) {
    const Lock lock(m_mutex);
    if (const int32_t result = requireOpen())
        return result;
    const bool waits = m_state.queue.waiting(ticket) || m_state.queue.untold(ticket);
    return succeed(waits ? 1 : 0);
}

const char *SerialLink::portPath(int port) {
    const PortDevice device = devicePath(port);
    const char *const path = keepPortPath(
        device.status == PortDevice::Found ? QFile::encodeName(device.path) : QByteArray());
    succeed();
    return path;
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
    return succeed(clampToInt32(stalledFor().count()));
}

// Only time the device refused bytes counts: a link thread that woke late (a loaded machine)
// or that waits for the wire on purpose is no stall of the board's.
std::chrono::milliseconds SerialLink::stalledFor() const {
    if (m_state.fd < 0 || !m_state.lostReason.isEmpty() || !textWaits() || !m_state.refusedSince ||
        takesBytes(m_state.fd))
        return std::chrono::milliseconds(0);
    const Clock::time_point since = std::max(*m_state.refusedSince, m_state.lastTook);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(Clock::now() - since, Clock::duration(0)));
}

int32_t SerialLink::pending() {
    const Lock lock(m_mutex);
    if (const int32_t result = requireOpen())
        return result;
    return succeed(clampToInt32(m_state.queue.bytes()));
}

int32_t SerialLink::drop() {
    {
        const Lock lock(m_mutex);
        if (!m_state.hasPort)
            return succeed(0);
    }
    return onLinkThread([this] { return dropOnThread(); });
}

int32_t SerialLink::dropOnThread() {
    if (!m_port)
        return succeed(0);
    qint64 dropped = 0;
    {
        const Lock lock(m_mutex);
        dropped = m_state.queue.dropWaiting();
    }
    // What the system holds is never discarded, on a pseudo-terminal neither: the system may
    // have taken the head of a piece whose tail the port object still holds, and the reader may
    // have read part of a frame; discarding there would cut a command. The rest of a command
    // already begun still goes out.
    pump();
    qCDebug(lcLink, "dropped %lld bytes", qlonglong(dropped));
    return succeed(clampToInt32(dropped));
}

int32_t SerialLink::close() {
    {
        const Lock lock(m_mutex);
        if (!m_state.hasPort && !m_thread.load()) {
            m_state.lostReason.clear();
            return succeed();
        }
    }
    return onLinkThread([this] { return closeOnThread(); });
}

int32_t SerialLink::closeOnThread() {
    bool lostPort = false;
    {
        const Lock lock(m_mutex);
        lostPort = !m_state.lostReason.isEmpty();
    }
    if (m_port && m_port->isOpen() && !lostPort)
        sendWithin(QDeadlineTimer(KX_WRITE_TIMEOUT_MS));
    dropPort();
    return succeed();
}

void SerialLink::pump() {
    m_nextPump.reset();
    if (!m_port || !m_port->isOpen())
        return;
    for (;;) {
        int fd = -1;
        qint64 before = 0;
        {
            const Lock lock(m_mutex);
            if (!m_state.lostReason.isEmpty() ||
                (m_state.queue.isEmpty() && m_state.unwritten == 0))
                return;
            fd = m_state.fd;
            before = m_state.unwritten;
        }
        const Clock::time_point now = Clock::now();
        if (hungUp(fd)) {
            {
                const Lock lock(m_mutex);
                m_state.lostReason = QStringLiteral("the device hung up");
                qCDebug(lcLink, "%s: %s", qUtf8Printable(m_state.path),
                        qUtf8Printable(m_state.lostReason));
            }
            closeLostPort();
            return;
        }
        const qint64 unwritten = writeNow();
        {
            const Lock lock(m_mutex);
            m_state.unwritten = unwritten;
            if (unwritten > 0) {
                // The system takes nothing more for now: try again shortly.
                if (unwritten < before)
                    m_state.lastTook = now;
                if (!m_state.refusedSince)
                    m_state.refusedSince = now;
                m_nextPump = now + refusedRetry;
                return;
            }
            m_state.refusedSince.reset();
            if (before > 0)
                m_state.lastTook = now;
            if (m_state.queue.isEmpty())
                return;
        }
        const std::chrono::nanoseconds wait = m_pacer.untilNextPiece(now, systemOutputQueue(fd));
        if (wait > 0ns) {
            // Wake on the absolute clock: when the wire is a byte time and the margin from free.
            m_nextPump = now + wait;
            return;
        }
        QByteArray piece;
        {
            const Lock lock(m_mutex);
            piece = m_state.queue.takePiece(pieceLimit);
            m_state.lastTook = now;
        }
        if (m_port->write(piece) != piece.size()) {
            onDeviceError();
            return;
        }
        const qint64 left = writeNow();
        {
            const Lock lock(m_mutex);
            m_state.unwritten = left;
        }
        m_pacer.handedOver(piece.size(), now);
        notifyHandedOver();
    }
}

void SerialLink::notifyHandedOver() {
    std::vector<uint32_t> left;
    bool ready = false;
    {
        const Lock lock(m_mutex);
        left = m_state.queue.left();
        ready = m_state.queue.bytes() < pieceLimit;
    }
    if (m_notify)
        for (const uint32_t ticket : left)
            m_notify(m_notifyContext, KX_EVENT_LEFT, ticket);
    {
        // Only now do they stop waiting: kx_queued() never says gone before it was told.
        const Lock lock(m_mutex);
        m_state.queue.told(left.size());
    }
    if (ready && m_notify)
        m_notify(m_notifyContext, KX_EVENT_READY, 0);
}

int32_t SerialLink::setNotify(kx_notify_fn notify, void *context) {
    // On the link thread, between its notifications: none of the old function runs after this.
    return onLinkThread([&] {
        m_notify = notify;
        m_notifyContext = context;
        return succeed();
    });
}

qint64 SerialLink::writeNow() {
    if (m_port->bytesToWrite() > 0) {
        // Writes what the device takes right now, without waiting; QSerialPort::flush() would
        // count a full device as an error.
        m_port->waitForBytesWritten(0);
        if (m_port->error() == QSerialPort::TimeoutError)
            m_port->clearError();
    }
    return m_port->bytesToWrite();
}

int32_t SerialLink::sendAll(const QDeadlineTimer &deadline) {
    QByteArray rest;
    {
        const Lock lock(m_mutex);
        if (!m_state.queue.isEmpty())
            rest = m_state.queue.take(m_state.queue.bytes());
    }
    if (!rest.isEmpty()) {
        if (m_port->write(rest) != rest.size()) {
            const QString reason = portFailureReason();
            const Lock lock(m_mutex);
            return lost(QStringLiteral("cannot write to"), reason);
        }
        m_pacer.handedOver(rest.size(), Clock::now());
        notifyHandedOver();
    }
    return flushOutput(deadline);
}

int32_t SerialLink::sendWithin(const QDeadlineTimer &deadline) {
    const Clock::time_point now = Clock::now();
    const std::chrono::nanoseconds left(deadline.remainingTimeNSecs());
    const std::chrono::nanoseconds busy =
        m_pacer.busyFor(now, m_port->bytesToWrite() + systemOutputQueue(int(m_port->handle())));
    const qint64 budget = m_pacer.bytesIn(left - std::min(busy, left));
    QByteArray out;
    qint64 dropped = 0;
    {
        const Lock lock(m_mutex);
        while (!m_state.queue.isEmpty() && out.size() < budget)
            out += m_state.queue.takePiece(std::min(pieceLimit, budget - out.size()));
        dropped = m_state.queue.dropWaiting();
        // The rest of a frame begun, if any, so that the board never gets half a command.
        out += m_state.queue.take(m_state.queue.bytes());
    }
    if (dropped > 0)
        qCDebug(lcLink, "closing: dropped %lld bytes the wire cannot send in time",
                qlonglong(dropped));
    if (!out.isEmpty()) {
        if (m_port->write(out) != out.size()) {
            const QString reason = portFailureReason();
            const Lock lock(m_mutex);
            return lost(QStringLiteral("cannot write to"), reason);
        }
        m_pacer.handedOver(out.size(), now);
        notifyHandedOver();
    }
    return flushOutput(deadline);
}

int32_t SerialLink::flushOutput(const QDeadlineTimer &deadline) {
    while (m_port->bytesToWrite() > 0 && !deadline.hasExpired()) {
        {
            const Lock lock(m_mutex);
            if (!m_state.lostReason.isEmpty())
                break;
        }
        if (!m_port->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    const qint64 left = m_port->bytesToWrite();
    const bool portFailed = !isQuietError(m_port->error());
    const QString reason = portFailed ? portFailureReason() : QString();
    if (!portFailed && left > 0)
        m_port->clearError();
    const Lock lock(m_mutex);
    m_state.unwritten = left;
    if (!m_state.lostReason.isEmpty() || portFailed)
        return lost(QStringLiteral("cannot write to"), reason);
    if (left == 0)
        return succeed();
    return fail(KX_ERR_TIMEOUT, QStringLiteral("%1 did not take %2 bytes in time; they stay queued")
                                    .arg(m_state.path, QString::number(left)));
}

bool SerialLink::textWaits() const {
    return !m_state.queue.isEmpty() || m_state.unwritten > 0;
}

uint32_t SerialLink::nextTicket() {
    if (++m_state.lastTicket == 0)
        ++m_state.lastTicket;
    return m_state.lastTicket;
}

int32_t SerialLink::stalledResult() {
    if (stalledFor() < std::chrono::milliseconds(KX_WRITE_TIMEOUT_MS))
        return succeed();
    return fail(KX_ERR_TIMEOUT,
                QStringLiteral("%1 has taken nothing for %2 ms; %3 bytes stay queued")
                    .arg(m_state.path, QString::number(KX_WRITE_TIMEOUT_MS),
                         QString::number(m_state.queue.bytes() + m_state.unwritten)));
}

const char *SerialLink::lastError() const {
    return lastErrorText();
}

int32_t SerialLink::escaped(const char *function, const char *what) {
    return fail(KX_ERR_IO, QStringLiteral("%1 failed inside the library: %2")
                               .arg(QLatin1String(function), QString::fromLocal8Bit(what)));
}

int32_t SerialLink::requireOpen() {
    if (m_state.fd < 0 && m_state.lostReason.isEmpty())
        return fail(KX_ERR_NOT_OPEN, QStringLiteral("no port is open"));
    if (m_state.lostReason.isEmpty() && hungUp(m_state.fd))
        m_state.lostReason = QStringLiteral("the device hung up");
    if (!m_state.lostReason.isEmpty())
        return lost(QString());
    return KX_OK;
}

// A port that failed a read or write is of no further use: the link thread closes it, and it
// stays "lost" until kx_exit() or the next kx_init().
int32_t SerialLink::lost(const QString &what, const QString &reason) {
    if (m_state.lostReason.isEmpty())
        m_state.lostReason = reason.isEmpty() ? QStringLiteral("the device failed") : reason;
    const QString text =
        what.isEmpty() ? QStringLiteral("%1 was lost: %2").arg(m_state.path, m_state.lostReason)
                       : QStringLiteral("%1 %2: %3").arg(what, m_state.path, m_state.lostReason);
    thread().wake();
    return fail(KX_ERR_IO, text);
}

QString SerialLink::portFailureReason() const {
    return m_port ? describeError(*m_port) : QString();
}

void SerialLink::onDeviceError() {
    // A port that hung up (unplugged, or the other end of a pty closed) is closed by the link
    // thread's loop, not inside QSerialPort's own signal.
    const QString reason = portFailureReason();
    const Lock lock(m_mutex);
    if (m_state.lostReason.isEmpty() && m_state.hasPort)
        m_state.lostReason = reason;
    qCDebug(lcLink, "%s: %s", qUtf8Printable(m_state.path), qUtf8Printable(m_state.lostReason));
    thread().wake();
}

void SerialLink::closeLostPort() {
    {
        const Lock lock(m_mutex);
        m_state.fd = -1;
        m_state.unwritten = 0;
    }
    m_nextPump.reset();
    if (m_port && m_port->isOpen())
        m_port->close();
}

void SerialLink::dropPort() {
    {
        const Lock lock(m_mutex);
        m_state.queue.clear();
        m_state.refusedSince.reset();
        m_state.unwritten = 0;
        m_state.fd = -1;
        m_state.hasPort = false;
        m_state.path.clear();
        m_state.lostReason.clear();
    }
    m_nextPump.reset();
    m_pty = false;
    if (m_port) {
        m_port->disconnect();
        m_port->close();
        m_port.reset();
    }
}

SerialLink &sharedLink() {
    // Never destroyed: the link thread is stopped at exit by shutDown(), before the statics it
    // uses go away.
    static SerialLink *const link = new SerialLink;
    return *link;
}

} // namespace kxlink
