// Board protocol constants shared by the link library and the virtual board.
// The README's "Board protocol" section describes the protocol in full.
#pragma once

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

} // namespace kxproto
