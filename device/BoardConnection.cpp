#include "BoardConnection.h"

#include "ConnectionLog.h"
#include "kxlink.h"

#include <QFile>
#include <QThread>

Q_LOGGING_CATEGORY(lcScan, "orvn.scan", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDevice, "orvn.device", QtWarningMsg)

namespace {
QString lastError() {
    return QString::fromUtf8(kx_last_error());
}

QString portPath(int port) {
    return QString::fromUtf8(kx_port_path(static_cast<int16_t>(port)));
}

// How the log names what was opened: the port, or the path for a device opened by path.
QString opened(int port, const QString &path) {
    return port != 0 ? QStringLiteral("port %1").arg(port) : path;
}

qint64 steadyMicroseconds(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

// The connection the library's notifications go to (one library, one registration).
std::atomic<BoardConnection *> listener{nullptr};
} // namespace

BoardConnection::BoardConnection(QObject *parent) : QObject(parent) {
    m_deviceCheck.setInterval(deviceCheckIntervalMs);
    connect(&m_deviceCheck, &QTimer::timeout, this, &BoardConnection::checkDevice);
}

BoardConnection::~BoardConnection() {
    listen(false);
    if (!m_scanThread)
        return;
    m_cancelScan = true;
    m_scanThread->wait();
    delete m_scanThread;
    // Nobody is left to use a board the scan found.
    if (m_scanEnd == ScanEnd::KeepFirst && !m_scanOutcome.answered.isEmpty())
        kx_exit();
}

bool BoardConnection::open(int port, int32_t baud) {
    if (m_scanning)
        return false;
    m_baud = baud;
    const int32_t result = kx_init(static_cast<int16_t>(port), baud);
    const QString detail = lastError();
    return finishOpen(result, detail, port, portPath(port));
}

bool BoardConnection::openPath(const QString &path, int32_t baud) {
    if (m_scanning)
        return false;
    m_baud = baud;
    const int32_t result = kx_open(QFile::encodeName(path).constData(), baud);
    return finishOpen(result, lastError(), 0, path);
}

bool BoardConnection::finishOpen(int32_t result, const QString &detail, int port,
                                 const QString &path) {
    if (result != KX_OK) {
        m_failure = OpenFailure{result, path, detail,
                                result == KX_ERR_PERMISSION && deviceAccessDenied(path)};
        qCDebug(lcDevice).noquote() << opened(port, path) << "did not open:" << detail;
        // The library closed the port open before: the connection is closed, never
        // "connected" with no port behind it.
        if (m_connected)
            setDisconnected();
        emit openFailed(port);
        return false;
    }
    // The short settling pause the board has always had after opening.
    QThread::msleep(1);
    m_failure = OpenFailure();
    m_path = path;
    qCDebug(lcDevice).noquote() << opened(port, path) << "open:" << path;
    setConnected(port);
    return true;
}

bool BoardConnection::startScan(int32_t baud, ScanEnd end) {
    if (m_scanning)
        return false;
    m_baud = baud;
    beginScan(end);
    m_scanThread = QThread::create([this, baud, end] {
        m_scanOutcome = scanPorts(baud, end, [this] { return m_cancelScan.load(); });
    });
    // Queued to this object's thread: the result comes back as an event.
    connect(m_scanThread, &QThread::finished, this, [this] {
        m_scanThread->wait();
        delete m_scanThread;
        m_scanThread = nullptr;
        finishScan(m_scanOutcome);
    });
    m_scanThread->start();
    return true;
}

QList<int> BoardConnection::scanNow(int32_t baud, ScanEnd end,
                                    const std::function<bool()> &interrupted) {
    if (m_scanning)
        return {};
    m_baud = baud;
    beginScan(end);
    const ScanOutcome outcome = scanPorts(baud, end, [this, &interrupted] {
        return m_cancelScan.load() || (interrupted && interrupted());
    });
    finishScan(outcome);
    return outcome.answered;
}

void BoardConnection::cancelScan() {
    if (m_scanning)
        m_cancelScan = true;
}

void BoardConnection::beginScan(ScanEnd end) {
    // The scan's first kx_init closes whatever is open.
    if (m_connected)
        close();
    // A scan reports only a port that answered it.
    m_port = 0;
    m_scanning = true;
    m_scanEnd = end;
    m_cancelScan = false;
    m_scanOutcome = ScanOutcome();
    qCDebug(lcScan) << "scan of ports" << firstScanPort << "to" << lastScanPort;
    emit scanStarted();
}

void BoardConnection::finishScan(const ScanOutcome &outcome) {
    m_scanning = false;
    if (m_scanEnd == ScanEnd::KeepFirst && !outcome.answered.isEmpty()) {
        m_failure = OpenFailure();
        m_path = outcome.path;
        setConnected(outcome.answered.first());
    }
    emit scanEnded(outcome.answered);
}

// Runs on the scan's thread: only the device library and the stop flag are touched here.
BoardConnection::ScanOutcome BoardConnection::scanPorts(int32_t baud, ScanEnd end,
                                                        const std::function<bool()> &stop) {
    ScanOutcome outcome;
    for (int port = firstScanPort; port <= lastScanPort; ++port) {
        if (stop()) {
            qCDebug(lcScan) << "scan stopped before port" << port;
            break;
        }
        const auto number = static_cast<int16_t>(port);
        const QString path = portPath(port);
        // Only serial lines are probed: never the console, never a node without a UART.
        if (kx_scan_candidate(number) != 1) {
            qCDebug(lcScan).noquote()
                << "port" << port << "skipped:"
                << (path.isEmpty() ? QStringLiteral("no device")
                                   : path + QStringLiteral(" is not a serial line"));
            continue;
        }
        if (kx_init(number, baud) != KX_OK) {
            qCDebug(lcScan).noquote() << "port" << port << "failed:" << lastError();
            continue;
        }
        QThread::msleep(1);
        const int32_t answer = kx_detect_device();
        // Only the low 8 bits count.
        if ((answer & 0xFF) == KX_DETECTED) {
            qCDebug(lcScan).noquote() << "port" << port << "answered:" << path;
            outcome.answered << port;
            if (end == ScanEnd::KeepFirst) {
                outcome.path = path;
                return outcome;
            }
        } else if (answer < 0) {
            qCDebug(lcScan).noquote() << "port" << port << "failed:" << lastError();
        } else {
            qCDebug(lcScan).noquote() << "port" << port << "tried, no answer:" << path;
        }
        kx_exit();
    }
    return outcome;
}

bool BoardConnection::close() {
    if (m_scanning)
        return false;
    if (m_connected)
        emit aboutToClose();
    {
        const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
        m_governor.forgetOwed();
    }
    kx_exit();
    if (m_connected)
        qCDebug(lcDevice).noquote() << "closed" << opened(m_port, m_path);
    setDisconnected();
    return true;
}

BoardConnection::Ticket BoardConnection::send(const QByteArray &text) {
    if (m_scanning)
        return 0;
    // The library takes C strings: a NUL would cut the text short without a word.
    if (text.contains('\0')) {
        qCDebug(lcDevice) << "a text holding a NUL byte is not sent";
        return 0;
    }
    Ticket ticket = 0;
    const int32_t result = queueGoverned(text, ticket);
    if (result == KX_ERR_FULL)
        emit textRefused(text, lastError());
    notice(result);
    return ticket;
}

int32_t BoardConnection::queueGoverned(const QByteArray &text, Ticket &ticket) {
    const std::lock_guard<std::mutex> gate(m_sendGate);
    const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
    // With nothing set up the text goes as it is; the governor still learns what it holds.
    const qint64 ahead = m_anyGoverned ? std::max<int32_t>(0, kx_pending()) : 0;
    const QByteArray bytes = m_governor.govern(text, nowUs(), ahead);
    const int32_t result = kx_queue(bytes.constData(), &ticket);
    m_governor.queued(ticket);
    return result;
}

void BoardConnection::onLibraryNotice(void *context, int32_t event, uint32_t ticket) {
    auto *self = static_cast<BoardConnection *>(context);
    if (event == KX_EVENT_LEFT) {
        const SteadyTime now = std::chrono::steady_clock::now();
        {
            const std::lock_guard<std::recursive_mutex> lock(self->m_wireLock);
            self->m_governor.left(ticket, self->nowUs());
            self->m_recentlyLeft.at(self->m_nextLeft) = {ticket, now};
            self->m_nextLeft = (self->m_nextLeft + 1) % self->m_recentlyLeft.size();
        }
        emit self->textLeft(ticket);
    } else if (event == KX_EVENT_READY) {
        self->sendOwed();
        emit self->readyForText();
    }
}

// On the library's thread: what the governor cut short goes again, governed, so a channel
// still reaches the position it was sent. Stop forgets it first (drop()).
void BoardConnection::sendOwed() {
    const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
    const QByteArray owed = m_governor.owed();
    if (owed.isEmpty())
        return;
    const QByteArray bytes = m_governor.govern(owed, nowUs(), std::max<int32_t>(0, kx_pending()));
    Ticket ticket = 0;
    kx_queue(bytes.constData(), &ticket);
    m_governor.queued(ticket);
}

void BoardConnection::listen(bool on) {
    if (on) {
        listener = this;
        m_listening = true;
        kx_set_notify(&BoardConnection::onLibraryNotice, this);
        return;
    }
    if (!m_listening)
        return;
    m_listening = false;
    BoardConnection *self = this;
    // Another connection may have taken the library's notifications over since.
    if (listener.compare_exchange_strong(self, nullptr))
        kx_set_notify(nullptr, nullptr);
}

std::optional<BoardConnection::SteadyTime> BoardConnection::leftAt(Ticket ticket) const {
    if (ticket == 0)
        return std::nullopt;
    const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
    for (const auto &[left, at] : m_recentlyLeft)
        if (left == ticket)
            return at;
    return std::nullopt;
}

std::optional<int> BoardConnection::leftPosition(int channel) const {
    const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
    return m_governor.leftPosition(channel);
}

void BoardConnection::setMotion(int channel, int speed, int accel) {
    const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
    m_governor.setMotion(channel, {speed, accel});
    m_anyGoverned = false;
    for (int c = 0; c < WireGovernor::channelCount; ++c)
        m_anyGoverned = m_anyGoverned || m_governor.motion(c).limited();
}

void BoardConnection::setClock(std::function<qint64()> microseconds) {
    const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
    m_clock = std::move(microseconds);
}

qint64 BoardConnection::nowUs() const {
    return m_clock ? m_clock() : steadyMicroseconds(std::chrono::steady_clock::now());
}

quint64 BoardConnection::governorCuts() const {
    const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
    return m_governor.cuts();
}

bool BoardConnection::waiting(Ticket ticket) {
    if (m_scanning || ticket == 0)
        return false;
    const int32_t queued = kx_queued(ticket);
    return notice(queued) || queued == 1;
}

BoardConnection::Ticket BoardConnection::sendFromAnyThread(const QByteArray &text) {
    if (m_scanning || text.contains('\0'))
        return 0;
    Ticket ticket = 0;
    const int32_t result = queueGoverned(text, ticket);
    // Receivers on other threads get it queued, with this thread's reason.
    if (result == KX_ERR_FULL)
        emit textRefused(text, lastError());
    if (result == KX_ERR_IO) {
        // The device is gone: the connection learns it on its own thread, with this reason
        // (each thread has its own last error).
        QMetaObject::invokeMethod(
            this,
            [this, reason = lastError()] {
                if (m_connected)
                    loseBoard(reason);
            },
            Qt::QueuedConnection);
    }
    return ticket;
}

bool BoardConnection::waitingFromAnyThread(Ticket ticket) {
    if (ticket == 0)
        return false;
    const int32_t queued = kx_queued(ticket);
    return queued == 1 || queued == KX_ERR_IO;
}

bool BoardConnection::lineWaiting() {
    if (m_scanning)
        return false;
    const int32_t pending = kx_pending();
    return notice(pending) || pending > 0;
}

int BoardConnection::drop() {
    if (m_scanning)
        return 0;
    // No other thread's text between the library's drop and the governor's: it would be
    // forgotten as dropped, and the position it took out unknown.
    const std::lock_guard<std::mutex> gate(m_sendGate);
    {
        // Before the drop: nothing cut short goes again once Stop has begun.
        const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
        m_governor.forgetOwed();
    }
    // Not under the wire lock: the library's thread may be telling what left before the drop.
    const int dropped = kx_drop();
    const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
    m_governor.dropped(nowUs());
    return dropped;
}

void BoardConnection::checkDevice() {
    if (!m_connected || m_scanning)
        return;
    if (notice(kx_pending()))
        return;
    if (m_stallLimitMs <= 0)
        return;
    const int32_t stalledMs = kx_stalled_ms();
    if (stalledMs >= m_stallLimitMs) {
        // What waits would reach a board that has stopped reading, if ever: it goes.
        kx_drop();
        loseBoard(QStringLiteral("%1 has taken nothing for %2 ms")
                      .arg(m_path, QString::number(stalledMs)));
    }
}

void BoardConnection::setConnected(int port) {
    {
        // A board just connected has no known position: its first command goes as it is.
        const std::lock_guard<std::recursive_mutex> lock(m_wireLock);
        m_governor.setBaud(m_baud);
        m_governor.reset();
        m_recentlyLeft.fill({});
    }
    listen(true);
    m_connected = true;
    m_port = port;
    m_deviceCheck.start();
    emit connected(port);
}

void BoardConnection::setDisconnected() {
    listen(false);
    m_connected = false;
    m_deviceCheck.stop();
    emit disconnected();
}

bool BoardConnection::notice(int32_t result) {
    if (result != KX_ERR_IO || !m_connected)
        return false;
    loseBoard(lastError());
    return true;
}

// Closed as Disconnect closes it, then reported once: the state shown is the library's.
void BoardConnection::loseBoard(const QString &reason) {
    const int port = m_port;
    qCDebug(lcDevice).noquote() << "lost the board on" << opened(port, m_path) << "-" << reason;
    close();
    emit lost(port, reason);
}
