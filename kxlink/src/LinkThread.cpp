// The link thread's loop and the hand-over of calls to it.
#include "LinkThread.h"

#include "LastError.h"
#include "kxlink.h"

namespace kxlink {

// Callers append closures to a queue guarded by one mutex; run() empties it with the mutex
// released around each closure, lets m_serve work the same way, then sleeps until the time m_serve
// asked for or a notification. One condition variable tells the loop of new work and callers of
// finished calls, so it notifies all waiters.
LinkThread::LinkThread(Serve serve) : m_serve(std::move(serve)) {}

int32_t LinkThread::call(const std::function<int32_t()> &work) {
    if (isCurrent())
        return work();
    int32_t result = KX_ERR_IO;
    QByteArray error;
    bool done = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping)
        return fail(KX_ERR_IO, QStringLiteral("the library is shutting down"));
    // Capturing this frame's locals by reference holds because call() blocks until done is set.
    // The error text is copied here since it is kept per thread.
    m_calls.push_back([&] {
        result = work();
        error = QByteArray(lastErrorText());
        const std::lock_guard<std::mutex> doneLock(m_mutex);
        done = true;
        m_wakeup.notify_all();
    });
    m_wakeup.notify_all();
    m_wakeup.wait(lock, [&] { return done; });
    lock.unlock();
    setLastErrorText(error);
    return result;
}

void LinkThread::wake() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_wakeRequested = true;
    m_wakeup.notify_all();
}

void LinkThread::stop() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_wakeup.notify_all();
    }
    wait();
}

void LinkThread::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping || !m_calls.empty()) {
        while (!m_calls.empty()) {
            const std::function<void()> call = std::move(m_calls.front());
            m_calls.pop_front();
            lock.unlock();
            call();
            lock.lock();
        }
        // Cleared before serving, so a wake() that arrives while m_serve runs is seen by the check
        // below instead of being lost to the wait.
        m_wakeRequested = false;
        lock.unlock();
        const std::optional<Clock::time_point> next = m_serve();
        lock.lock();
        if (m_wakeRequested || !m_calls.empty() || m_stopping)
            continue;
        if (next)
            m_wakeup.wait_until(lock, *next);
        else
            m_wakeup.wait(lock);
    }
}

} // namespace kxlink
