// The serial wire in front of the paced board: when each byte written to it arrives.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

namespace kxsim {

// A byte arrives one byte time after the previous byte arrived or after it was written,
// whichever is later. The board takes bytes off its pty as soon as they appear (that moment
// stands for the write) and holds them here until they arrive, but never more than the wire
// delivers within the horizon: the rest stays in the pty, so that a sender that watches the
// pty's queue still sees a slow board, and bytes known to wait there keep the wire busy.
class PacedWire {
public:
    using Clock = std::chrono::steady_clock;

    struct Byte {
        char value;
        // When it arrives, from the latest moment it can have been written.
        Clock::time_point arrival;
        // The soonest it can have arrived, from the last moment the source was seen without
        // it: a pause on the wire shorter than this shows is no pause (the board woke late).
        Clock::time_point soonest;
    };

    // The pty's end the board reads.
    class Source {
    public:
        virtual ~Source() = default;
        // Bytes written to the pty that nobody has read yet.
        virtual std::size_t waiting() const = 0;
        // Reads at most `size` bytes; returns the count, or the failed read's result.
        virtual long read(char *buffer, std::size_t size) = 0;
        virtual Clock::time_point now() const = 0;
    };

    PacedWire(Clock::duration byteTime, Clock::duration horizon);

    // Takes what `source` holds, as far as the wire has room at `now`; returns the read's
    // result. Bytes seen waiting at an earlier look were written by then. Of the others, those
    // found after the wire ran dry where nobody looked since keep the wire busy too (the board
    // woke late, not the sender), and those after a look that found the source empty while the
    // wire was idle were written just now, give or take the board's wake-up.
    long readFrom(Source &source, Clock::time_point now);
    // Looks at what `source` holds at `now`: a sender that discarded its output took back what
    // it had left there, and an empty source marks later writes as new. (A discard and a new
    // write between two looks are taken for bytes that waited.)
    void watch(const Source &source, Clock::time_point now);

    // How many bytes may be taken at `now` without holding more than the horizon.
    std::size_t room(Clock::time_point now) const;
    // When room() will be at least `bytes`.
    Clock::time_point roomFor(std::size_t bytes) const;
    // When the next byte held arrives; none when nothing is held.
    std::optional<Clock::time_point> nextArrival() const;
    // The soonest the next byte held can have arrived.
    std::optional<Clock::time_point> nextSoonest() const;
    // The next byte held if it has arrived by `now`.
    std::optional<Byte> popArrived(Clock::time_point now);
    Clock::duration byteTime() const { return m_byteTime; }

private:
    // `bytes` were written after `writtenAfter`, at `writtenAt` at the latest.
    void take(std::string_view bytes, Clock::time_point writtenAt, Clock::time_point writtenAfter);

    Clock::duration m_byteTime;
    Clock::duration m_horizon;
    std::deque<Byte> m_held;
    // When the last byte taken arrives, and the soonest it can have.
    Clock::time_point m_lastArrival;
    Clock::time_point m_lastSoonest;
    // Bytes left in the source at the last read, and when they were seen there.
    std::size_t m_leftInSource = 0;
    Clock::time_point m_leftSeenAt;
    // When the source was last seen empty.
    Clock::time_point m_emptySeenAt;
};

} // namespace kxsim
