// The board's state for the view: updated by the pty loop, copied by the view.
#include "BoardState.h"

namespace kxsim {

BoardState::BoardState() {
    m_state.positions.fill(kxproto::centrePosition);
}

void BoardState::textHandled(std::string_view text, const Board::Outcome &outcome) {
    // The escaping is done before the lock so the reader never waits for it.
    ReceivedText received{logLine(text.substr(0, maxLine)), outcome.action};
    if (text.size() > maxLine)
        received.line += "...";
    const std::lock_guard lock(m_mutex);
    if (outcome.action == Board::Action::Moved) {
        m_state.positions.at(outcome.channel) = outcome.to;
        m_state.lastChannel = outcome.channel;
        ++m_state.commandCount;
    }
    ++m_state.textCount;
    m_state.recent.push_front(std::move(received));
    if (m_state.recent.size() > recentCount)
        m_state.recent.pop_back();
}

BoardSnapshot BoardState::snapshot() const {
    const std::lock_guard lock(m_mutex);
    return m_state;
}

} // namespace kxsim
