// Commands and the probe applied to the virtual board.
#include "Board.h"

#include <cstdio>

namespace kxsim {

std::string logLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        // Unsigned, so that bytes from 0x80 up are not negative where char is signed: they fail
        // the control character test below and pass through unchanged, which keeps UTF-8 text
        // whole.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Room for the backslash, the x, two hex digits and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    return line;
}

Board::Board() {
    m_positions.fill(kxproto::centrePosition);
}

Board::Outcome Board::handle(std::string_view text) {
    Outcome outcome;
    if (text == kxproto::probe) {
        outcome.action = Action::Probe;
        return outcome;
    }
    const std::optional<ServoCommand> command = parseCommand(text);
    // Text that is neither the probe nor a command moves nothing and returns the outcome as it was
    // initialised.
    if (!command)
        return outcome;
    outcome.action = Action::Moved;
    outcome.channel = command->channel;
    // Read before the new position overwrites it below.
    outcome.from = m_positions[command->channel];
    outcome.to = command->position;
    m_positions[command->channel] = command->position;
    return outcome;
}

} // namespace kxsim
