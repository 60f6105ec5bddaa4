// The link's own thread: runs the calls handed to it one at a time and, between them, serves
// the wire until its next piece is due or somebody wakes it.
#pragma once

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace kxlink {

// A QThread, so that the port's notifiers find a dispatcher, although the loop never runs it:
// Qt delivers no events without an application object, and the library needs none.
class LinkThread : public QThread {
public:
    using Clock = std::chrono::steady_clock;
    // Runs on the thread after the calls; returns when it wants to run again (nullopt: only
    // when woken).
    using Serve = std::function<std::optional<Clock::time_point>()>;

    explicit LinkThread(Serve serve);

    // Runs `work` on this thread and waits for it; the thread's error text becomes the
    // caller's. Runs it at once when called on this thread; KX_ERR_IO once stopping.
    int32_t call(const std::function<int32_t()> &work);
    // Asks the thread to serve the wire again soon.
    void wake();
    // Lets the calls already handed over run, ends the loop and waits for it.
    void stop();
    bool isCurrent() const { return QThread::currentThread() == this; }

protected:
    void run() override;

private:
    Serve m_serve;
    // Guards the calls and the flags; never held while a call or the wire is served.
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    std::deque<std::function<void()>> m_calls;
    bool m_wakeRequested = false;
    bool m_stopping = false;
};

} // namespace kxlink
