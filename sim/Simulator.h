// The virtual board's main loop: read the pty, split texts, log, answer, apply.
#pragma once

#include "Board.h"
#include "BoardListener.h"
#include "FrameSplitter.h"
#include "SimOptions.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace kxsim {

class Simulator {
public:
    Simulator(const SimOptions &options, int master, std::FILE *log);
    // Runs until a byte arrives on `stopFd`; returns the exit status.
    int run(int stopFd);
    // Told about every handled text; set before run().
    void setListener(BoardListener *listener) { m_listener = listener; }

private:
    using Clock = FrameSplitter::Clock;

    void readInput(Clock::time_point now);
    void handleText(const std::string &text);
    void writeLog(const std::string &text);

    const SimOptions &m_options;
    int m_master;
    std::FILE *m_log;
    FrameSplitter m_splitter;
    Board m_board;
    BoardListener *m_listener = nullptr;
    std::size_t m_chunk;
    // With --pace, the next read may not happen before this.
    Clock::time_point m_nextRead;
};

} // namespace kxsim
