// Told about every text the virtual board has handled, on the thread that reads the pty.
#pragma once

#include "Board.h"

#include <string_view>

namespace kxsim {

class BoardListener {
public:
    virtual ~BoardListener() = default;
    // Called once per text, after the board has applied it; must return quickly.
    virtual void textHandled(std::string_view text, const Board::Outcome &outcome) = 0;
};

} // namespace kxsim
