// Commands and the probe applied to the virtual board.
#include "Board.h"

#include <cstdio>

namespace kxsim {

namespace {

bool digitsAt(std::string_view text, std::size_t from, std::size_t count, int &value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<ServoCommand> parseCommand(std::string_view text) {
    if (text.size() != 9 || text[0] != kxproto::frameStart || text[3] != 'P' ||
        text[8] != kxproto::frameEnd)
        return std::nullopt;
    ServoCommand command{};
    if (!digitsAt(text, 1, 2, command.channel) || !digitsAt(text, 4, 4, command.position))
        return std::nullopt;
    if (command.channel >= kxproto::channelCount || command.position < kxproto::minPosition ||
        command.position > kxproto::maxPosition)
        return std::nullopt;
    return command;
}

std::string logLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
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
    if (!command)
        return outcome;
    outcome.action = Action::Moved;
    outcome.channel = command->channel;
    outcome.from = m_positions[command->channel];
    outcome.to = command->position;
    m_positions[command->channel] = command->position;
    return outcome;
}

} // namespace kxsim
