// What kxsim hands its view plug-in: the board to watch and how to show it.
#pragma once

#include "BoardState.h"

#include <string>

namespace kxsim {

struct ViewSession {
    const BoardState *board = nullptr;
    std::string link;        // the path the board serves, for the window title
    long servoMsPer60 = 170; // time for a servo to turn 60 degrees
    int besideWidth = 0;     // a centred window to stand beside, if not 0
    int besideHeight = 0;
};

// The plug-in's entry: runs the window on the calling thread until it is closed or the board
// has finished; returns 0, or 1 when no window could be opened.
using ViewEntry = int(const ViewSession *session);
inline constexpr char viewEntryName[] = "kxsim_view_run";

} // namespace kxsim
