// A repeating timer on an absolute schedule: tick k is due at start + k * interval, so a late
// tick never shifts the ones after it.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

// The schedule's arithmetic, apart from any clock. Times are nanoseconds on one steady clock.
class TickGrid {
public:
    void start(int64_t now, int intervalMs);
    // The time the next tick is due.
    int64_t due() const { return m_start + m_index * m_interval; }
    // After a tick: moves on to the following one. A tick that came a whole interval or more
    // late is followed at once by the latest one due, never by all the missed ones.
    void advance(int64_t now);

private:
    int64_t m_start = 0;
    int64_t m_interval = 1;
    int64_t m_index = 1;
};

class AbsoluteTimer : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<int64_t()>;

    // Without a clock the process's steady clock is used.
    explicit AbsoluteTimer(QObject *parent = nullptr, Clock clock = {});

    // The first tick comes one interval from now. An interval of 0 or less never ticks.
    void start(int intervalMs);
    void stop();
    bool isActive() const { return m_active; }
    int interval() const { return m_intervalMs; }
    // When the next tick is due, on the timer's clock (nanoseconds).
    int64_t nextDue() const { return m_grid.due(); }
    // The clock a timer uses when given none: nanoseconds on the steady clock.
    static int64_t steadyNow();

signals:
    void timeout();

private:
    void arm();
    void onWake();

    Clock m_clock;
    QTimer m_wake;
    TickGrid m_grid;
    int m_intervalMs = 0;
    bool m_active = false;
};
