// Splits the byte stream that reaches the board into texts, one log line each.
#pragma once

#include "BoardProtocol.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kxsim {

// A frame, from '#' up to and including the next '!', is one text. Other
// bytes are collected into a text that ends where a frame starts or when no
// byte has come for the idle gap. A '#' inside an unfinished frame ends that
// frame as a text of its own. No text grows beyond maxText bytes.
class FrameSplitter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t maxText = 4096;

    explicit FrameSplitter(std::chrono::milliseconds idleGap);

    // Texts completed by these bytes, received at `now`.
    std::vector<std::string> feed(std::string_view bytes, Clock::time_point now);
    // As feed(bytes, now), for bytes that arrived at `now` but can have come as soon as
    // `soonest`: the pause before them is judged from `soonest`, the gap after them runs from
    // `now`.
    std::vector<std::string> feed(std::string_view bytes, Clock::time_point now,
                                  Clock::time_point soonest);
    // The unfinished text, when its idle gap has passed by `now`.
    std::optional<std::string> expire(Clock::time_point now);
    // When the unfinished text will expire, if there is one.
    std::optional<Clock::time_point> deadline() const;
    // The unfinished text, if any, at the end of the run.
    std::optional<std::string> flush();

private:
    // Ends the text collected so far (the frame scanner already knows where it stands).
    void endText(std::vector<std::string> &texts);
    // Ends it at a pause or the size limit: a frame left open there is over for the board.
    void cutText(std::vector<std::string> &texts);

    std::chrono::milliseconds m_gap;
    std::string m_text;
    kxproto::FrameScanner m_frames;
    Clock::time_point m_lastByte;
};

} // namespace kxsim
