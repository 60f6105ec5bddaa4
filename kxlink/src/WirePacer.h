// The wire's clock: how long the bytes handed to the system take at the baud rate.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace kxlink {

// Link thread only. The system's own count of unsent bytes (where it has one) is passed in, so
// that this stays free of the device.
class WirePacer {
public:
    using Clock = std::chrono::steady_clock;

    // The next piece is handed over when what the system holds will be on the wire within a
    // byte time and this margin: enough to keep the wire busy while the link thread wakes,
    // little enough that the servo follows the newest position.
    static constexpr std::chrono::nanoseconds wakeMargin = std::chrono::microseconds(300);

    void start(qint32 baud, Clock::time_point now);
    // `bytes` were handed to the system at `now`.
    void handedOver(qint64 bytes, Clock::time_point now);
    // Forgets what was handed over (the system's output was discarded).
    void reset(Clock::time_point now) { m_wireFreeAt = now; }
    // How long the wire stays busy with what was handed over, or with `systemQueued` bytes.
    std::chrono::nanoseconds busyFor(Clock::time_point now, qint64 systemQueued) const;
    // How long to wait before the next piece; zero when it is due now.
    std::chrono::nanoseconds untilNextPiece(Clock::time_point now, qint64 systemQueued) const;
    // How many bytes the wire sends in `time`.
    qint64 bytesIn(std::chrono::nanoseconds time) const;
    std::chrono::nanoseconds byteTime() const { return m_byteTime; }

private:
    // One byte on the wire: start bit, 8 data bits, stop bit.
    std::chrono::nanoseconds m_byteTime{0};
    // When the wire will have sent everything handed over so far.
    Clock::time_point m_wireFreeAt;
};

} // namespace kxlink
