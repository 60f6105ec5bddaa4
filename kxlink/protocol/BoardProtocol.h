// Board protocol constants shared by the link library and the virtual board.
// The README's "Board protocol" section describes the protocol in full.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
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
// servo. The text is [begin, end) of any text type, read through `at(i)`.
template <typename At>
std::optional<PositionCommand> parsePositionCommand(const At &at, std::size_t begin,
                                                    std::size_t end) {
    const auto is = [&at](std::size_t i, char c) {
        return at(i) == static_cast<std::decay_t<decltype(at(i))>>(c);
    };
    if (end - begin != 9 || !is(begin, frameStart) || !is(begin + 3, 'P') || !is(end - 1, frameEnd))
        return std::nullopt;
    const auto digits = [&at, begin](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = begin + from; i < begin + from + count; ++i) {
            const auto c = at(i);
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + int(c - '0');
        }
        return value;
    };
    const PositionCommand command{digits(1, 2), digits(4, 4)};
    if (command.channel < 0 || command.channel >= channelCount || command.position < minPosition ||
        command.position > maxPosition)
        return std::nullopt;
    return command;
}

inline std::optional<PositionCommand> parsePositionCommand(std::string_view text) {
    return parsePositionCommand([text](std::size_t i) { return text[i]; }, 0, text.size());
}

// Where frames begin and end as the board splits its input, one character at a time: a "#"
// opens a frame (ending one left open), the next "!" closes it, and every other character is
// inside the open frame or outside any. The state carries over from one read (or one text) to
// the next, so a frame may arrive in pieces.
class FrameScanner {
public:
    enum class Mark { Outside, Open, Inside, Close };

    template <typename Char> Mark feed(Char c) {
        if (c == static_cast<Char>(frameStart)) {
            m_open = true;
            return Mark::Open;
        }
        if (!m_open)
            return Mark::Outside;
        if (c == static_cast<Char>(frameEnd)) {
            m_open = false;
            return Mark::Close;
        }
        return Mark::Inside;
    }
    // A "#" has come and its "!" not yet.
    bool inFrame() const { return m_open; }
    // Ends an open frame without its "!" (the board's idle gap, a text cut at its size limit).
    void reset() { m_open = false; }

private:
    bool m_open = false;
};

// The next frame at or after `from` as the board splits its input: from a "#" to the next "!",
// a "#" met on the way starting anew; [first, second) includes both marks. `at(i)` gives the
// character at i (any text type), `size` the text's length. Nothing when no frame is complete.
template <typename At>
std::optional<std::pair<std::size_t, std::size_t>> findFrame(const At &at, std::size_t size,
                                                             std::size_t from) {
    FrameScanner frames;
    std::size_t begin = 0;
    for (std::size_t i = from; i < size; ++i) {
        switch (frames.feed(at(i))) {
        case FrameScanner::Mark::Open:
            begin = i;
            break;
        case FrameScanner::Mark::Close:
            return std::pair{begin, i + 1};
        default:
            break;
        }
    }
    return std::nullopt;
}

// A frame that names a channel and a position in any spelling close to a position command:
// "#", one or two digits, "P" or "p", one to five digits, "!" ("#3P2600!", "#03P0400!",
// "#03p1500!"). Such a frame is taken as meant for that channel, whatever the board makes of
// it. `exact` tells whether the board acts on it: only then can it move the channel.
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
    return AddressedPosition{channel, position, parsePositionCommand(at, begin, end).has_value()};
}

} // namespace kxproto
