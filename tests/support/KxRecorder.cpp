// The recording stand-in for the kxlink library.
#include "KxRecorder.h"

#include "kxlink.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

struct Recorder {
    QStringList calls;
    QHash<int, int32_t> initResults;
    QHash<int, int32_t> detectResults;
    // Port opened by the last kx_init() that returned 0; 0 when none is open.
    int openPort = 0;
    // What kx_pending() reports while a port is open.
    int32_t pending = 0;
    // The open port's device has gone away.
    bool gone = false;
    // The open port's queue refuses every text.
    bool full = false;
    QHash<QString, int32_t> openResults;
    // Path opened by the last kx_open() that returned 0; empty when none.
    QString openPath;
    uint32_t lastTicket = 0;
    QSet<uint32_t> waitingTickets;
    // A held text's bytes, counted in `pending` until it is released or dropped.
    QHash<uint32_t, int32_t> heldBytes;
    // Texts taken while set wait (no "left") until released or dropped.
    bool holding = false;
    QHash<int, QString> portPaths;
    QHash<int, bool> candidates;
    int32_t stalledMs = 0;
    QByteArray lastError;
    QByteArray portPathText;
    kx_notify_fn notify = nullptr;
    void *notifyContext = nullptr;

    // Runs at the start of kx_init(), outside the lock.
    std::function<void(int)> initHook;
    // Runs at the end of kx_drop(), outside the lock.
    std::function<void()> dropHook;
    // setStalling(true): kx_stalled_ms() grows from the moment it was set.
    bool stalling = false;
    QElapsedTimer stallClock;

    // The two are never set together, since kx_init() clears the path and kx_open() clears the
    // port.
    bool isOpen() const { return openPort != 0 || !openPath.isEmpty(); }
};

// The connection scans and the moves play on threads of their own: every function holds this
// lock. The standard one: ThreadSanitizer sees it (QRecursiveMutex locks inside Qt, unseen).
std::recursive_mutex &guard() {
    static std::recursive_mutex mutex;
    return mutex;
}

Recorder &recorder() {
    static Recorder instance;
    return instance;
}

// What a failing kx_init() returns when no result was scripted.
constexpr int32_t noDevice = KX_ERR_NO_DEVICE;

} // namespace

namespace KxRecorder {

void setQueueFull(bool full) {
    const std::lock_guard locker(guard());
    recorder().full = full;
}

void reset() {
    const std::lock_guard locker(guard());
    recorder() = Recorder();
}

QStringList calls() {
    const std::lock_guard locker(guard());
    // A copy of its own: a shared one would be read by the caller while the moves' thread
    // appends to the recorder's list.
    QStringList copy = recorder().calls;
    copy.detach();
    return copy;
}

void setInitResult(int port, int32_t result) {
    const std::lock_guard locker(guard());
    recorder().initResults.insert(port, result);
}

void setDetectResult(int port, int32_t result) {
    const std::lock_guard locker(guard());
    recorder().detectResults.insert(port, result);
}

void setHolding(bool holding) {
    const std::lock_guard locker(guard());
    recorder().holding = holding;
}

void setPending(int32_t bytes) {
    const std::lock_guard locker(guard());
    recorder().pending = bytes;
}

void setDeviceGone(bool gone) {
    const std::lock_guard locker(guard());
    recorder().gone = gone;
}

void setOpenResult(const QString &path, int32_t result) {
    const std::lock_guard locker(guard());
    recorder().openResults.insert(path, result);
}

void setTicketWaiting(uint32_t ticket, bool waiting) {
    const std::lock_guard locker(guard());
    if (waiting)
        recorder().waitingTickets.insert(ticket);
    else {
        Recorder &r = recorder();
        r.waitingTickets.remove(ticket);
        r.pending = std::max<int32_t>(0, r.pending - r.heldBytes.take(ticket));
    }
}

uint32_t lastTicket() {
    const std::lock_guard locker(guard());
    return recorder().lastTicket;
}

void setPortPath(int port, const QString &path) {
    const std::lock_guard locker(guard());
    recorder().portPaths.insert(port, path);
}

void setScanCandidate(int port, bool candidate) {
    const std::lock_guard locker(guard());
    recorder().candidates.insert(port, candidate);
}

void setStalledMs(int32_t ms) {
    const std::lock_guard locker(guard());
    recorder().stalledMs = ms;
}

void setLastError(const QString &text) {
    const std::lock_guard locker(guard());
    recorder().lastError = text.toUtf8();
}

void setDropHook(std::function<void()> hook) {
    const std::lock_guard locker(guard());
    recorder().dropHook = std::move(hook);
}

void setInitHook(std::function<void(int port)> hook) {
    const std::lock_guard locker(guard());
    recorder().initHook = std::move(hook);
}

void setStalling(bool stalling) {
    const std::lock_guard locker(guard());
    recorder().stalling = stalling;
    recorder().stallClock.start();
}

namespace {
bool callNotify(int32_t event, uint32_t ticket) {
    kx_notify_fn notify = nullptr;
    void *context = nullptr;
    {
        const std::lock_guard locker(guard());
        notify = recorder().notify;
        context = recorder().notifyContext;
    }
    if (!notify)
        return false;
    notify(context, event, ticket);
    return true;
}
} // namespace

bool notifyLeft(uint32_t ticket) {
    return callNotify(KX_EVENT_LEFT, ticket);
}

bool notifyReady() {
    return callNotify(KX_EVENT_READY, 0);
}

bool notifyRegistered() {
    const std::lock_guard locker(guard());
    return recorder().notify != nullptr;
}

} // namespace KxRecorder

int32_t kx_set_notify(kx_notify_fn notify, void *context) {
    const std::lock_guard locker(guard());
    recorder().notify = notify;
    recorder().notifyContext = context;
    return KX_OK;
}

int32_t kx_init(int16_t port, int32_t baud) {
    std::function<void(int)> hook;
    {
        const std::lock_guard locker(guard());
        hook = recorder().initHook;
    }
    if (hook)
        hook(port);
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    r.calls << QStringLiteral("init(%1,%2)").arg(port).arg(baud);
    // Like the real library: whatever was open is closed first.
    const int32_t result = r.initResults.value(port, noDevice);
    r.openPort = result == 0 ? port : 0;
    r.openPath.clear();
    return result;
}

int32_t kx_open(const char *path, int32_t baud) {
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    const QString name = path ? QString::fromUtf8(path) : QStringLiteral("<null>");
    r.calls << QStringLiteral("open(%1,%2)").arg(name).arg(baud);
    const int32_t result = path ? r.openResults.value(name, KX_ERR_NOT_FOUND) : KX_ERR_ARG;
    r.openPort = 0;
    r.openPath = result == 0 ? name : QString();
    return result;
}

int32_t kx_detect_device(void) {
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    r.calls << QStringLiteral("detect");
    if (r.isOpen() && r.gone)
        return KX_ERR_IO;
    return r.isOpen() ? r.detectResults.value(r.openPort, 0) : 0;
}

int32_t kx_exec(const char *text) {
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    r.calls << (text ? QStringLiteral("exec(%1)").arg(QString::fromUtf8(text))
                     : QStringLiteral("exec(<null>)"));
    if (r.isOpen() && r.gone)
        return KX_ERR_IO;
    return r.isOpen() && r.full ? KX_ERR_FULL : KX_OK;
}

int32_t kx_queue(const char *text, uint32_t *ticket) {
    uint32_t given = 0;
    int32_t result = KX_OK;
    bool held = false;
    {
        const std::lock_guard locker(guard());
        if (ticket)
            *ticket = 0;
        result = kx_exec(text);
        Recorder &r = recorder();
        if (text && (result == KX_OK || result == KX_ERR_TIMEOUT)) {
            if (++r.lastTicket == 0)
                ++r.lastTicket;
            given = r.lastTicket;
            if (ticket)
                *ticket = given;
            held = r.holding && *text != '\0';
            if (held) {
                r.waitingTickets.insert(given);
                r.heldBytes.insert(given, int32_t(qstrlen(text)));
                r.pending += int32_t(qstrlen(text));
            }
        }
    }
    // Unless held, nothing waits here: the text has left as soon as it was taken.
    if (given != 0 && *text != '\0' && !held)
        KxRecorder::notifyLeft(given);
    return result;
}

int32_t kx_queued(uint32_t ticket) {
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    if (!r.isOpen())
        return KX_ERR_NOT_OPEN;
    if (r.gone)
        return KX_ERR_IO;
    return r.waitingTickets.contains(ticket) ? 1 : 0;
}

int32_t kx_pending(void) {
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    return r.isOpen() && r.gone ? KX_ERR_IO : r.pending;
}

const char *kx_port_path(int16_t port) {
    Recorder &r = recorder();
    r.portPathText = r.portPaths.value(port).toUtf8();
    return r.portPathText.constData();
}

int32_t kx_scan_candidate(int16_t port) {
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    r.calls << QStringLiteral("candidate(%1)").arg(port);
    return r.candidates.value(port, true) ? 1 : 0;
}

int32_t kx_stalled_ms(void) {
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    if (!r.isOpen())
        return 0;
    return r.stalling ? int32_t(r.stallClock.elapsed()) : r.stalledMs;
}

int32_t kx_drop(void) {
    int32_t dropped = 0;
    std::function<void()> hook;
    {
        const std::lock_guard locker(guard());
        Recorder &r = recorder();
        r.calls << QStringLiteral("drop");
        dropped = r.pending;
        r.pending = 0;
        r.waitingTickets.clear();
        r.heldBytes.clear();
        hook = r.dropHook;
    }
    if (hook)
        hook();
    return dropped;
}

int32_t kx_exit(void) {
    const std::lock_guard locker(guard());
    Recorder &r = recorder();
    r.calls << QStringLiteral("exit");
    r.openPort = 0;
    r.openPath.clear();
    return KX_OK;
}

const char *kx_last_error(void) {
    // The text is whatever setLastError() stored; failing calls here do not change it. The pointer
    // holds until the next setLastError() or reset().
    return recorder().lastError.constData();
}
