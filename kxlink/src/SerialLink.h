// The one serial connection behind the kx_ functions, driven by a thread of its own.
#pragma once

#include "SendQueue.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSerialPort;
class QThread;

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace kxlink {

// Every public function may be called from any thread. The port object lives on the link
// thread: open, the probe, drop and close run there (the caller waits), and the link thread
// alone hands the queue to the system, paced on an absolute clock. Texts, tickets and the
// queue's size take the mutex and return at once. The link thread runs a loop of its own, not
// Qt's event loop, so that the library needs no application object.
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
    // The calling thread's latest failure.
    const char *lastError() const;
    // Records a failure that escaped as an exception (the C boundary's catch-all).
    int32_t escaped(const char *function, const char *what);
    // Closes the port and stops the link thread (at process exit).
    void shutDown();
    // The link thread's loop: calls handed to it, then the queue, then a wait until the wire
    // needs the next piece or a caller wakes it.
    void runLoop();

private:
    // Runs `work` on the link thread and waits for it; the link thread's error text becomes
    // the caller's.
    template <class Work> int32_t onLinkThread(Work work);
    void startThread();
    // Asks the link thread to hand over what the queue holds (mutex held).
    void wake();

    // Link thread only.
    int32_t openDevice(const QString &path, int32_t baud);
    int32_t detectOnThread();
    int32_t dropOnThread();
    int32_t closeOnThread();
    void pump();
    void writeNow();
    int32_t sendAll(const QDeadlineTimer &deadline);
    int32_t flushOutput(const QDeadlineTimer &deadline);
    std::chrono::nanoseconds wireBusyFor(std::chrono::steady_clock::time_point now) const;
    void onDeviceError();
    void closeLostPort();
    void dropPort();

    // Any thread, with the mutex held.
    int32_t requireOpen();
    int32_t ioFailure(const QString &what);
    int32_t stalledResult();
    bool textWaits() const;
    uint32_t nextTicket();

    int32_t succeed(int32_t result = 0);
    int32_t fail(int32_t code, const QString &text);

    // Guards everything below that callers read or change; the port object itself is touched
    // by the link thread only. Recursive: the port's signals re-enter while the link thread
    // holds it.
    mutable std::recursive_mutex m_mutex;
    // Wakes the link thread (calls, texts, stop) and the callers waiting for their call.
    std::condition_variable_any m_wakeup;
    std::once_flag m_threadStarted;
    QThread *m_thread = nullptr;
    std::deque<std::function<void()>> m_calls;
    bool m_wakeRequested = false;
    bool m_stopping = false;
    // When the wire needs the next piece (or a refused write should be tried again).
    std::optional<std::chrono::steady_clock::time_point> m_nextPump;

    std::unique_ptr<QSerialPort> m_port;
    // The open port's descriptor, for the callers' hang-up check; -1 when none is open.
    int m_fd = -1;
    // A pseudo-terminal: the system cannot tell how much of its output waits.
    bool m_pty = false;
    QString m_path;
    SendQueue m_queue;
    // Bytes the port object holds because the system refused them.
    qint64 m_unwritten = 0;
    // One byte on the wire: start bit, 8 data bits, stop bit.
    std::chrono::nanoseconds m_byteTime{0};
    // When the wire will have sent everything handed over so far.
    std::chrono::steady_clock::time_point m_wireFreeAt;
    // Since when the system has refused more bytes; unset while it takes them.
    std::optional<std::chrono::steady_clock::time_point> m_refusedSince;
    // When the device last took bytes, or text began to wait for it after a pause.
    std::chrono::steady_clock::time_point m_lastTook;
    // Set when the device went away under an open port; reported until closed.
    QString m_lostReason;
    uint32_t m_lastTicket = 0;
};

// The process-wide link used by the C functions.
SerialLink &sharedLink();

} // namespace kxlink
