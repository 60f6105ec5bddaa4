// Board protocol constants shared by the link library and the virtual board.
// The README's "Board protocol" section describes the protocol in full.
#pragma once

#include <optional>
#include <string_view>

namespace kxproto {

// The library sends this to ask "is an ORVN-16 there?". It has the shape of a
// frame ("#...!") so the board splits it from commands the same way.
inline constexpr char probe[] = "#?!";

// The board's answer to the probe; the library looks for it anywhere in what
// comes back, so noise before it does no harm.
inline constexpr char answer[] = "ORVN-16\r\n";
inline constexpr char answerToken[] = "ORVN-16";

inline constexpr char frameStart = '#';
inline constexpr char frameEnd = '!';

inline constexpr int channelCount = 16;
inline constexpr int minPosition = 500;
inline constexpr int maxPosition = 2500;
inline constexpr int centrePosition = 1500;

struct PositionCommand {
    int channel;
    int position;
};

// "#ccPpppp!" with channel 00-15 and position 0500-2500, nothing else: the one text that moves a
// servo.
inline std::optional<PositionCommand> parsePositionCommand(std::string_view text) {
    if (text.size() != 9 || text[0] != frameStart || text[3] != 'P' || text[8] != frameEnd)
        return std::nullopt;
    const auto digits = [text](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const PositionCommand command{digits(1, 2), digits(4, 4)};
    if (command.channel < 0 || command.channel >= channelCount || command.position < minPosition ||
        command.position > maxPosition)
        return std::nullopt;
    return command;
}

} // namespace kxproto
