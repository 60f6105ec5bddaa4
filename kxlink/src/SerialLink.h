// The one serial connection behind the kx_ functions, driven by a thread of its own.
#pragma once

#include "LinkThread.h"
#include "SendQueue.h"
#include "WirePacer.h"
#include "kxlink.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class QSerialPort;

namespace kxlink {

// Every public function may be called from any thread. The port object lives on the link
// thread: open, the probe, drop and close run there (the caller waits), and the link thread
// alone hands the queue to the system, paced on an absolute clock. Texts, tickets and the
// queue's size take the mutex and return at once; the mutex is never held across a call of
// the port object.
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
    int32_t setNotify(kx_notify_fn notify, void *context);
    // The calling thread's latest failure.
    const char *lastError() const;
    // Records a failure that escaped as an exception (the C boundary's catch-all).
    int32_t escaped(const char *function, const char *what);
    // Closes the port and stops the link thread (at process exit).
    void shutDown();

private:
    using Clock = std::chrono::steady_clock;

    // What callers and the link thread share; guarded by m_mutex.
    struct State {
        SendQueue queue;
        // The open port's descriptor, for the callers' hang-up check; -1 when none is open.
        int fd = -1;
        // A port object exists (open, or lost and not yet closed by kx_exit).
        bool hasPort = false;
        QString path;
        // Set when the device went away under an open port; reported until closed.
        QString lostReason;
        // Bytes the port object holds because the system refused them.
        qint64 unwritten = 0;
        // Since when the system has refused more bytes; unset while it takes them.
        std::optional<Clock::time_point> refusedSince;
        // When the device last took bytes, or text began to wait for it after a pause.
        Clock::time_point lastTook;
        uint32_t lastTicket = 0;
        // The most the queue holds: what the wire sends in KX_QUEUE_LIMIT_MS.
        qint64 queueLimit = 0;
    };

    LinkThread &thread();
    int32_t onLinkThread(const std::function<int32_t()> &work) { return thread().call(work); }

    // Link thread only.
    std::optional<Clock::time_point> serve();
    int32_t openOnThread(const QString &path, int32_t baud);
    int32_t detectOnThread();
    int32_t dropOnThread();
    int32_t closeOnThread();
    void pump();
    // Writes what the system takes now, without waiting; returns what the port object holds.
    qint64 writeNow();
    int32_t sendAll(const QDeadlineTimer &deadline);
    // Hands over what the wire sends before the deadline, whole frames only, drops the rest of
    // the queue and waits for the system to take it (closing).
    int32_t sendWithin(const QDeadlineTimer &deadline);
    int32_t flushOutput(const QDeadlineTimer &deadline);
    // Tells the registered function which texts left and whether the queue can take the next
    // command; with the mutex not held.
    void notifyHandedOver();
    void onDeviceError();
    QString portFailureReason() const;
    void closeLostPort();
    void dropPort();

    // Any thread, with the mutex held.
    int32_t requireOpen();
    int32_t lost(const QString &what, const QString &reason = QString());
    int32_t stalledResult();
    std::chrono::milliseconds stalledFor() const;
    bool textWaits() const;
    uint32_t nextTicket();

    mutable std::mutex m_mutex;
    State m_state;

    std::once_flag m_threadStarted;
    std::atomic<LinkThread *> m_thread{nullptr};

    // Link thread only.
    std::unique_ptr<QSerialPort> m_port;
    bool m_pty = false;
    WirePacer m_pacer;
    // When the wire needs the next piece (or a refused write should be tried again).
    std::optional<Clock::time_point> m_nextPump;
    // The caller's notification function; set and called on the link thread only.
    kx_notify_fn m_notify = nullptr;
    void *m_notifyContext = nullptr;
};

// The process-wide link used by the C functions.
SerialLink &sharedLink();

} // namespace kxlink
