// The serial wire in front of the paced board.
#include "PacedWire.h"

#include <algorithm>

namespace kxsim {

// room() divides by the byte time, so the zero that an unpaced board passes is raised to one clock
// tick.
PacedWire::PacedWire(Clock::duration byteTime, Clock::duration horizon)
    : m_byteTime(std::max(byteTime, Clock::duration(1))), m_horizon(horizon) {}

long PacedWire::readFrom(Source &source, Clock::time_point now) {
    watch(source, now);
    char buffer[4096];
    // Asks for at least one byte even when room() is 0, because a read of size 0 could not tell
    // data from none.
    const long count =
        source.read(buffer, std::min(std::max<std::size_t>(1, room(now)), sizeof buffer));
    if (count <= 0)
        return count;
    const std::string_view bytes(buffer, std::size_t(count));
    // With 5 bytes left at the last look and 8 read now, the first 5 were written by m_leftSeenAt;
    // the other 3 are dated separately.
    const std::size_t known = std::min(m_leftInSource, bytes.size());
    take(bytes.substr(0, known), m_leftSeenAt, m_emptySeenAt);
    // Nobody saw the source empty since the wire ran dry: these may have waited since then.
    take(bytes.substr(known), m_emptySeenAt < m_lastArrival ? m_emptySeenAt : now, m_emptySeenAt);
    m_leftInSource = source.waiting();
    m_leftSeenAt = source.now();
    if (m_leftInSource == 0)
        m_emptySeenAt = m_leftSeenAt;
    return count;
}

void PacedWire::watch(const Source &source, Clock::time_point now) {
    const std::size_t waiting = source.waiting();
    // Only lowers the count: bytes beyond it came after m_leftSeenAt and must not be dated by it.
    m_leftInSource = std::min(m_leftInSource, waiting);
    if (waiting == 0)
        m_emptySeenAt = now;
}

std::size_t PacedWire::room(Clock::time_point now) const {
    const Clock::duration busy = std::max(Clock::duration(0), m_lastArrival - now);
    return busy >= m_horizon ? 0 : std::size_t((m_horizon - busy) / m_byteTime);
}

// Solves room() for the time. With 1 ms a byte and a 16 ms horizon, 6 bytes fit from 10 ms before
// the last arrival. The bytes' wire time must itself fit in the horizon, which caps room().
PacedWire::Clock::time_point PacedWire::roomFor(std::size_t bytes) const {
    return m_lastArrival - m_horizon + Clock::duration(m_byteTime * std::ptrdiff_t(bytes));
}

void PacedWire::take(std::string_view bytes, Clock::time_point writtenAt,
                     Clock::time_point writtenAfter) {
    for (char byte : bytes) {
        // A busy wire queues the byte, an idle one starts at the write: with 1 ms a byte and the
        // last arrival at 10 ms, a byte written at 4 arrives at 11, one written at 20 at 21.
        m_lastArrival = std::max(m_lastArrival, writtenAt) + m_byteTime;
        m_lastSoonest = std::max(m_lastSoonest, writtenAfter) + m_byteTime;
        m_held.push_back({byte, m_lastArrival, m_lastSoonest});
    }
}

std::optional<PacedWire::Clock::time_point> PacedWire::nextSoonest() const {
    if (m_held.empty())
        return std::nullopt;
    return m_held.front().soonest;
}

std::optional<PacedWire::Clock::time_point> PacedWire::nextArrival() const {
    if (m_held.empty())
        return std::nullopt;
    return m_held.front().arrival;
}

// Looking at the front is enough, since take() gives each byte a later arrival than the one
// before.
std::optional<PacedWire::Byte> PacedWire::popArrived(Clock::time_point now) {
    if (m_held.empty() || m_held.front().arrival > now)
        return std::nullopt;
    const Byte byte = m_held.front();
    m_held.pop_front();
    return byte;
}

} // namespace kxsim
