// The state of the virtual board's 16 channels and what it does with a text.
#pragma once

#include "BoardProtocol.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kxsim {

using ServoCommand = kxproto::PositionCommand;

// "#ccPpppp!" with channel 00-15 and position 0500-2500, nothing else (as the link reads it).
inline std::optional<ServoCommand> parseCommand(std::string_view text) {
    return kxproto::parsePositionCommand(text);
}

// A text as one log line: control bytes and '\' escaped, everything else as received.
std::string logLine(std::string_view text);

class Board {
public:
    enum class Action { Ignored, Probe, Moved };
    struct Outcome {
        Action action = Action::Ignored;
        int channel = -1;
        int from = 0;
        int to = 0;
    };

    Board();
    Outcome handle(std::string_view text);
    int position(int channel) const { return m_positions.at(channel); }

private:
    std::array<int, kxproto::channelCount> m_positions;
};

} // namespace kxsim
