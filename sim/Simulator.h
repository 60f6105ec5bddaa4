// The virtual board's main loop: read the pty, split texts, log, answer, apply.
#pragma once

#include "Board.h"
#include "BoardListener.h"
#include "FrameSplitter.h"
#include "PacedWire.h"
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

    bool paced() const { return m_options.paceBaud > 0; }
    void readInput(Clock::time_point now);
    // With --pace: hands the board the bytes that have arrived by `now`.
    void deliverArrived(Clock::time_point now);
    // Bytes that have reached the pty and that the board has not read yet.
    std::size_t bytesWaiting() const;
    // `arrived`: when the text's last byte arrived on the wire.
    void handleText(const std::string &text, Clock::time_point arrived);
    void writeLog(const std::string &text, Clock::time_point arrived);

    const SimOptions &m_options;
    int m_master;
    std::FILE *m_log;
    FrameSplitter m_splitter;
    Board m_board;
    BoardListener *m_listener = nullptr;
    // Bytes read at once; with --pace, the least room on the wire worth waking for.
    std::size_t m_chunk;
    // With --pace: the bytes on their way to the board.
    PacedWire m_wire;
    // After an error on the pty, the next read may not happen before this.
    Clock::time_point m_nextRead;
    // When the last byte handed to the board arrived.
    Clock::time_point m_lastArrival;
};

} // namespace kxsim
