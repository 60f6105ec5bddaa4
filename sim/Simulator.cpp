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

// Bytes read at once when paced: about a millisecond's worth, so that the board reads at most
// that far ahead of the wire it stands for.
std::size_t pacedChunk(long baud) {
    return std::size_t(std::max(1L, baud / 10000));
}

} // namespace

Simulator::Simulator(const SimOptions &options, int master, std::FILE *log)
    : m_options(options), m_master(master), m_log(log), m_splitter(options.idleGap()),
      m_chunk(options.paceBaud > 0 ? pacedChunk(options.paceBaud) : 4096),
      m_byteTime(options.paceBaud > 0 ? duration_cast<Clock::duration>(
                                            nanoseconds(10LL * 1000000000LL / options.paceBaud))
                                      : Clock::duration(0)),
      m_nextRead(Clock::now()), m_lastArrival(Clock::now()) {}

int Simulator::run(int stopFd) {
    for (;;) {
        Clock::time_point now = Clock::now();
        const bool mayRead = now >= m_nextRead;
        const auto wakeAt =
            earliest(mayRead ? std::nullopt : std::optional(m_nextRead), m_splitter.deadline());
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
        // The idle gap is a pause on the wire: while bytes wait to be read (the board woke
        // late, or reads at the wire's pace) the text goes on, and reading decides.
        if (!bytesWaiting())
            if (auto text = m_splitter.expire(now))
                handleText(*text, m_lastArrival);
    }
    if (auto text = m_splitter.flush())
        handleText(*text, m_lastArrival);
    std::fflush(m_log);
    return 0;
}

void Simulator::readInput(Clock::time_point now) {
    char buffer[4096];
    const ssize_t count = ::read(m_master, buffer, std::min(m_chunk, sizeof buffer));
    if (count <= 0) {
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            m_nextRead = now + retryDelay;
        return;
    }
    if (m_options.paceBaud > 0) {
        // The wire delivers one byte after the other: while bytes keep waiting these follow the
        // last one read, on an absolute schedule, so waking late never slows the pace; after
        // the wire was idle they start now.
        const Clock::time_point start = m_streaming ? m_lastArrival : std::max(m_lastArrival, now);
        m_lastArrival = start + count * m_byteTime;
        m_nextRead = m_lastArrival;
        m_streaming = bytesWaiting();
    } else {
        m_lastArrival = now;
    }
    for (const std::string &text :
         m_splitter.feed(std::string_view(buffer, std::size_t(count)), m_lastArrival))
        handleText(text, m_lastArrival);
}

bool Simulator::bytesWaiting() const {
    int waiting = 0;
    return ::ioctl(m_master, FIONREAD, &waiting) == 0 && waiting > 0;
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
