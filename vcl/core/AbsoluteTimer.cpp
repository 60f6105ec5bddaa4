// A repeating timer on an absolute schedule.
#include "AbsoluteTimer.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

constexpr int64_t nsPerMs = 1000000;

} // namespace

int64_t AbsoluteTimer::steadyNow() {
    return QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs();
}

void TickGrid::start(int64_t now, int intervalMs) {
    m_start = now;
    m_interval = std::max<int64_t>(1, intervalMs) * nsPerMs;
    m_index = 1;
}

void TickGrid::advance(int64_t now) {
    const int64_t latestDue = now >= m_start ? (now - m_start) / m_interval : 0;
    m_index = std::max(m_index + 1, latestDue);
}

AbsoluteTimer::AbsoluteTimer(QObject *parent, Clock clock)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock(steadyNow)) {
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &AbsoluteTimer::onWake);
}

void AbsoluteTimer::start(int intervalMs) {
    m_intervalMs = intervalMs;
    m_wake.stop();
    m_active = intervalMs > 0;
    if (!m_active)
        return;
    m_grid.start(m_clock(), intervalMs);
    arm();
}

void AbsoluteTimer::stop() {
    m_active = false;
    m_wake.stop();
}

// The system's timers count whole milliseconds: wake at the last whole millisecond before the
// due time and, if that is early, once more for the rest.
void AbsoluteTimer::arm() {
    const int64_t wait = std::max<int64_t>(0, m_grid.due() - m_clock());
    m_wake.start(int(wait / nsPerMs));
}

void AbsoluteTimer::onWake() {
    if (!m_active)
        return;
    const int64_t early = m_grid.due() - m_clock();
    if (early > 0) {
        m_wake.start(int((early + nsPerMs - 1) / nsPerMs));
        return;
    }
    // The next due time is fixed before the tick runs, so the tick's own duration never
    // shifts the schedule.
    m_grid.advance(m_clock());
    arm();
    emit timeout();
}
