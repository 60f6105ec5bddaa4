// The virtual board's main loop.
#include "Simulator.h"

#include "BoardProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kxsim {

namespace {

using namespace std::chrono;

// Wait this long after the pty reports an error before trying again.
constexpr milliseconds retryDelay(50);

// The time left until `until`, for ppoll; null (wait without end) when there is no deadline.
const timespec *waitFor(std::optional<FrameSplitter::Clock::time_point> until,
                        FrameSplitter::Clock::time_point now, timespec &storage) {
    if (!until)
        return nullptr;
    const nanoseconds left = std::max(nanoseconds(0), duration_cast<nanoseconds>(*until - now));
    storage.tv_sec = time_t(left.count() / 1000000000);
    storage.tv_nsec = long(left.count() % 1000000000);
    return &storage;
}

std::optional<FrameSplitter::Clock::time_point>
earliest(std::optional<FrameSplitter::Clock::time_point> a,
         std::optional<FrameSplitter::Clock::time_point> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// Bytes read at once when paced: about a millisecond's worth, so that a sender that writes
// faster than the wire wakes the board about once a millisecond.
std::size_t pacedChunk(long baud) {
    return std::size_t(std::max(1L, baud / 10000));
}

// One byte on the wire at `baud`: start bit, 8 data bits, stop bit.
FrameSplitter::Clock::duration byteTime(long baud) {
    return baud > 0 ? duration_cast<FrameSplitter::Clock::duration>(
                          nanoseconds(10LL * 1000000000LL / baud))
                    : FrameSplitter::Clock::duration(0);
}

// How far ahead of the wire the paced board takes bytes off its pty: about a UART's receive
// buffer, so that a sender still sees a board that reads slower than it writes, and long enough
// that the board wakes in time to see each write as it happens.
FrameSplitter::Clock::duration wireHorizon(long baud) {
    return std::max<FrameSplitter::Clock::duration>(16 * byteTime(baud), milliseconds(2));
}

std::size_t bytesWaitingIn(int fd) {
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? std::size_t(std::max(waiting, 0)) : 0;
}

class PtySource : public PacedWire::Source {
public:
    explicit PtySource(int master) : m_master(master) {}
    std::size_t waiting() const override { return bytesWaitingIn(m_master); }
    long read(char *buffer, std::size_t size) override {
        return long(::read(m_master, buffer, size));
    }
    FrameSplitter::Clock::time_point now() const override { return FrameSplitter::Clock::now(); }

private:
    int m_master;
};

} // namespace

Simulator::Simulator(const SimOptions &options, int master, std::FILE *log)
    : m_options(options), m_master(master), m_log(log), m_splitter(options.idleGap()),
      m_chunk(options.paceBaud > 0 ? pacedChunk(options.paceBaud) : 4096),
      m_wire(byteTime(options.paceBaud), wireHorizon(options.paceBaud)), m_nextRead(Clock::now()),
      m_lastArrival(Clock::now()) {}

int Simulator::run(int stopFd) {
    // What waits in the pty now was written before the board started.
    if (paced())
        m_wire.watch(PtySource(m_master), Clock::now());
    for (;;) {
        Clock::time_point now = Clock::now();
        // Paced, the board reads whenever the wire has room, so that it sees each write as it
        // happens: that moment is when the bytes start on their way.
        const Clock::time_point readFrom =
            paced() ? std::max(m_nextRead, m_wire.roomFor(m_chunk)) : m_nextRead;
        const bool mayRead = now >= readFrom;
        std::optional<Clock::time_point> textDeadline = m_splitter.deadline();
        // Paced: a byte on the wire that can have come within the gap keeps the text going; its
        // arrival (woken for below) decides, not the gap (else the loop would spin until then).
        if (const auto next = m_wire.nextSoonest(); textDeadline && next && *next < *textDeadline)
            textDeadline.reset();
        const auto wakeAt = earliest(
            earliest(mayRead ? std::nullopt : std::optional(readFrom), m_wire.nextArrival()),
            textDeadline);
        timespec storage{};
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {m_master, short(mayRead ? POLLIN : 0), 0}};
        const int ready = ::ppoll(fds, mayRead ? 2 : 1, waitFor(wakeAt, now, storage), nullptr);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "kxsim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        now = Clock::now();
        if (ready > 0 && fds[0].revents)
            break;
        if (ready > 0 && mayRead && fds[1].revents)
            readInput(now);
        else if (paced())
            m_wire.watch(PtySource(m_master), now);
        if (paced())
            deliverArrived(now);
        // The idle gap is a pause on the wire. Paced, the bytes on the wire tell whether there
        // is one; unpaced, while bytes wait to be read (the board woke late) the text goes on,
        // and reading decides.
        std::optional<Clock::time_point> gapEnd;
        if (const auto next = m_wire.nextSoonest())
            gapEnd = std::min(now, *next);
        else if (bytesWaiting() == 0)
            gapEnd = now;
        if (gapEnd)
            if (auto text = m_splitter.expire(*gapEnd))
                handleText(*text, m_lastArrival);
    }
    // Bytes still on the wire never reach the board.
    if (auto text = m_splitter.flush())
        handleText(*text, m_lastArrival);
    std::fflush(m_log);
    return 0;
}

void Simulator::readInput(Clock::time_point now) {
    if (paced()) {
        PtySource source(m_master);
        if (m_wire.readFrom(source, now) < 0 && errno != EAGAIN && errno != EINTR)
            m_nextRead = now + retryDelay;
        return;
    }
    char buffer[4096];
    const ssize_t count = ::read(m_master, buffer, std::min(m_chunk, sizeof buffer));
    if (count <= 0) {
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            m_nextRead = now + retryDelay;
        return;
    }
    m_lastArrival = now;
    for (const std::string &text :
         m_splitter.feed(std::string_view(buffer, std::size_t(count)), now))
        handleText(text, now);
}

void Simulator::deliverArrived(Clock::time_point now) {
    while (const auto byte = m_wire.popArrived(now)) {
        // The idle gap goes by what the board saw: bytes found after it woke late may have
        // been written in time (bytes the sender wrote at once are one text).
        if (auto text = m_splitter.expire(byte->soonest))
            handleText(*text, m_lastArrival);
        const Clock::time_point previous = m_lastArrival;
        m_lastArrival = byte->arrival;
        // A frame's '#' ends the text before it, whose last byte came before this one.
        const Clock::time_point textEnd =
            byte->value == kxproto::frameStart ? previous : byte->arrival;
        for (const std::string &text :
             m_splitter.feed(std::string_view(&byte->value, 1), byte->arrival, byte->soonest))
            handleText(text, textEnd);
    }
}

std::size_t Simulator::bytesWaiting() const {
    return bytesWaitingIn(m_master);
}

void Simulator::handleText(const std::string &text, Clock::time_point arrived) {
    writeLog(text, arrived);
    const Board::Outcome outcome = m_board.handle(text);
    switch (outcome.action) {
    case Board::Action::Probe: {
        const ssize_t written = ::write(m_master, kxproto::answer, sizeof kxproto::answer - 1);
        if (m_options.verbose)
            std::fprintf(stderr, written > 0 ? "kxsim: probe answered\n"
                                             : "kxsim: probe not answered (nobody reads)\n");
        break;
    }
    case Board::Action::Moved:
        if (m_options.verbose)
            std::fprintf(stderr, "kxsim: channel %02d: %d -> %d\n", outcome.channel, outcome.from,
                         outcome.to);
        break;
    case Board::Action::Ignored:
        if (m_options.verbose)
            std::fprintf(stderr, "kxsim: ignored\n");
        break;
    }
    if (m_listener)
        m_listener->textHandled(text, outcome);
}

void Simulator::writeLog(const std::string &text, Clock::time_point arrived) {
    std::string line;
    if (m_options.timestamps) {
        // Monotonic milliseconds, the clock other programs on this machine read as well.
        char stamp[32];
        const auto micros = duration_cast<microseconds>(arrived.time_since_epoch()).count();
        std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(micros / 1000),
                      static_cast<long long>(micros % 1000));
        line = stamp;
    }
    line += logLine(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), m_log);
    std::fflush(m_log);
}

} // namespace kxsim
