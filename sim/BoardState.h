// What the board has done so far, kept for a reader on another thread (the view).
#pragma once

#include "BoardListener.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace kxsim {

struct ReceivedText {
    std::string line; // as in the log, cut short when very long
    Board::Action action = Board::Action::Ignored;
};

struct BoardSnapshot {
    std::array<int, kxproto::channelCount> positions{};
    // Counts every position command applied, so a reader sees repeats of the same one.
    std::uint64_t commandCount = 0;
    int lastChannel = -1;
    std::uint64_t textCount = 0;
    // The newest first.
    std::deque<ReceivedText> recent;
};

class BoardState : public BoardListener {
public:
    static constexpr std::size_t recentCount = 8;
    static constexpr std::size_t maxLine = 200;

    BoardState();
    void textHandled(std::string_view text, const Board::Outcome &outcome) override;
    BoardSnapshot snapshot() const;

    // The board has stopped reading (its loop has ended).
    void finish() { m_finished = true; }
    bool finished() const { return m_finished; }

private:
    mutable std::mutex m_mutex;
    BoardSnapshot m_state;
    std::atomic<bool> m_finished = false;
};

} // namespace kxsim
