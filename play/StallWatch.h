// Noticing a board that has taken nothing for too long while text waits for it.
#pragma once

#include <QObject>
#include <QTimer>

namespace play {

class StallWatch : public QObject {
    Q_OBJECT
public:
    // How often the library is asked: a small part of any sensible limit.
    static constexpr int checkIntervalMs = 50;

    explicit StallWatch(int limitMs, QObject *parent = nullptr);
    void start() { m_check.start(); }
    void stop() { m_check.stop(); }

signals:
    // Emitted once, when the device has taken nothing for the limit while text waited.
    void stalled();

private:
    QTimer m_check;
    int m_limitMs;
};

} // namespace play
