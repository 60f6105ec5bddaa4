// The wire's clock.
#include "WirePacer.h"

#include <algorithm>

namespace kxlink {

void WirePacer::start(qint32 baud, Clock::time_point now) {
    // Ten bits per byte over the baud rate, in whole nanoseconds: 115200 baud gives 86805. The
    // floor of 1 keeps a zero or negative rate from dividing by zero or running time backwards.
    m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / std::max<qint32>(baud, 1));
    m_wireFreeAt = now;
}

void WirePacer::handedOver(qint64 bytes, Clock::time_point now) {
    // Bytes queue behind a wire that is still busy, but on an idle wire they start now, so a pause
    // never counts as time already sent.
    m_wireFreeAt = std::max(m_wireFreeAt, now) + bytes * m_byteTime;
}

std::chrono::nanoseconds WirePacer::busyFor(Clock::time_point now, qint64 systemQueued) const {
    const std::chrono::nanoseconds byTime = m_wireFreeAt > now
                                                ? std::chrono::nanoseconds(m_wireFreeAt - now)
                                                : std::chrono::nanoseconds(0);
    return std::max<std::chrono::nanoseconds>(byTime, systemQueued * m_byteTime);
}

std::chrono::nanoseconds WirePacer::untilNextPiece(Clock::time_point now,
                                                   qint64 systemQueued) const {
    const std::chrono::nanoseconds lead = m_byteTime + wakeMargin;
    const std::chrono::nanoseconds busy = busyFor(now, systemQueued);
    // At 115200 baud the lead is 386805 ns, so a wire busy for 1 ms leaves a wait of 613195 ns.
    return busy > lead ? busy - lead : std::chrono::nanoseconds(0);
}

qint64 WirePacer::bytesIn(std::chrono::nanoseconds time) const {
    // The byte time is zero until start() has run, hence the check; a partly sent byte is rounded
    // away.
    return m_byteTime.count() > 0 ? time / m_byteTime : 0;
}

} // namespace kxlink
