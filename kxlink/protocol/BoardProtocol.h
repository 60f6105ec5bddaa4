// Board protocol constants shared by the link library and the virtual board.
// The README's "Board protocol" section describes the protocol in full.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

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

// The next frame at or after `from` as the board splits its input: from a "#" to the next "!",
// a "#" met on the way starting anew; [first, second) includes both marks. `at(i)` gives the
// character at i (any text type), `size` the text's length. Nothing when no frame is complete.
template <typename At>
std::optional<std::pair<std::size_t, std::size_t>> findFrame(const At &at, std::size_t size,
                                                             std::size_t from) {
    std::optional<std::size_t> begin;
    for (std::size_t i = from; i < size; ++i) {
        const auto c = at(i);
        if (c == static_cast<decltype(c)>(frameStart))
            begin = i;
        else if (begin && c == static_cast<decltype(c)>(frameEnd))
            return std::pair{*begin, i + 1};
    }
    return std::nullopt;
}

// A frame that names a channel and a position in any spelling close to a position command:
// "#", one or two digits, "P" or "p", one to five digits, "!" ("#3P2600!", "#03P0400!",
// "#03p1500!"). Such a frame is taken as meant for that channel, whatever the board makes of
// it, so that a channel's limits cover it too. `exact` tells whether the board acts on it.
struct AddressedPosition {
    int channel;
    int position;
    bool exact;
};

template <typename At>
std::optional<AddressedPosition> parseAddressedPosition(const At &at, std::size_t begin,
                                                        std::size_t end) {
    const auto isDigit = [&at](std::size_t i) { return at(i) >= '0' && at(i) <= '9'; };
    if (end - begin < 5 || at(begin) != frameStart || at(end - 1) != frameEnd)
        return std::nullopt;
    std::size_t i = begin + 1;
    int channel = 0;
    std::size_t channelDigits = 0;
    for (; i < end && isDigit(i) && channelDigits < 3; ++i, ++channelDigits)
        channel = channel * 10 + int(at(i) - '0');
    if (channelDigits == 0 || channelDigits > 2 || i >= end || (at(i) != 'P' && at(i) != 'p'))
        return std::nullopt;
    ++i;
    int position = 0;
    std::size_t positionDigits = 0;
    for (; i < end - 1 && isDigit(i); ++i, ++positionDigits) {
        if (positionDigits == 5)
            return std::nullopt;
        position = position * 10 + int(at(i) - '0');
    }
    if (positionDigits == 0 || i != end - 1)
        return std::nullopt;
    const bool exact = channelDigits == 2 && positionDigits == 4 && at(begin + 3) == 'P' &&
                       channel < channelCount && position >= minPosition && position <= maxPosition;
    return AddressedPosition{channel, position, exact};
}

} // namespace kxproto
