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
    // Bytes have reached the pty that the board has not read yet.
    bool bytesWaiting() const;
    // `arrived`: when the text's last byte arrived on the wire.
    void handleText(const std::string &text, Clock::time_point arrived);
    void writeLog(const std::string &text, Clock::time_point arrived);

    const SimOptions &m_options;
    int m_master;
    std::FILE *m_log;
    FrameSplitter m_splitter;
    Board m_board;
    BoardListener *m_listener = nullptr;
    std::size_t m_chunk;
    // With --pace: how long a byte takes on the wire (10 bits).
    Clock::duration m_byteTime{};
    // With --pace, the next read may not happen before this.
    Clock::time_point m_nextRead;
    // When the last byte read arrived (with --pace: when the wire delivers it).
    Clock::time_point m_lastArrival;
    // With --pace: more bytes were waiting after the last read, so the wire is busy.
    bool m_streaming = false;
};

} // namespace kxsim
