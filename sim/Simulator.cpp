// The virtual board's main loop.
#include "Simulator.h"

#include "BoardProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace kxsim {

namespace {

using namespace std::chrono;

// Wait this long after the pty reports an error before trying again.
constexpr milliseconds retryDelay(50);

int pollTimeout(FrameSplitter::Clock::time_point now, FrameSplitter::Clock::time_point until) {
    if (until <= now)
        return 0;
    // Round up so the loop never wakes a moment early and spins.
    return int(ceil<milliseconds>(until - now).count());
}

} // namespace

Simulator::Simulator(const SimOptions &options, int master, std::FILE *log)
    : m_options(options), m_master(master), m_log(log), m_splitter(options.idleGap()),
      m_chunk(options.paceBaud > 0 ? std::size_t(std::max(1L, options.paceBaud / 1000)) : 4096),
      m_nextRead(Clock::now()) {}

int Simulator::run(int stopFd) {
    for (;;) {
        Clock::time_point now = Clock::now();
        const bool mayRead = now >= m_nextRead;
        int timeout = -1;
        if (!mayRead)
            timeout = pollTimeout(now, m_nextRead);
        if (const auto deadline = m_splitter.deadline()) {
            const int untilGap = pollTimeout(now, *deadline);
            timeout = timeout < 0 ? untilGap : std::min(timeout, untilGap);
        }
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {m_master, short(mayRead ? POLLIN : 0), 0}};
        const int ready = ::poll(fds, mayRead ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "kxsim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        now = Clock::now();
        if (ready > 0 && fds[0].revents)
            break;
        if (ready > 0 && mayRead && fds[1].revents)
            readInput(now);
        if (auto text = m_splitter.expire(now))
            handleText(*text);
    }
    if (auto text = m_splitter.flush())
        handleText(*text);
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
        // 10 bits a byte on the wire: start, 8 data, stop.
        m_nextRead = now + microseconds(count * 10 * 1000000LL / m_options.paceBaud);
    }
    for (const std::string &text : m_splitter.feed(std::string_view(buffer, count), now))
        handleText(text);
}

void Simulator::handleText(const std::string &text) {
    writeLog(text);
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

void Simulator::writeLog(const std::string &text) {
    const std::string line = logLine(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), m_log);
    std::fflush(m_log);
}

} // namespace kxsim
