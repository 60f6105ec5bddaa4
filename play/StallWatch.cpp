// Noticing a board that has taken nothing for too long.
#include "StallWatch.h"

#include "kxlink.h"

namespace play {

StallWatch::StallWatch(int limitMs, QObject *parent) : QObject(parent), m_limitMs(limitMs) {
    m_check.setInterval(std::min(checkIntervalMs, std::max(1, limitMs / 4)));
    connect(&m_check, &QTimer::timeout, this, [this] {
        if (kx_stalled_ms() < m_limitMs)
            return;
        m_check.stop();
        emit stalled();
    });
}

} // namespace play
