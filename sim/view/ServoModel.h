// What the view shows of each servo: where its horn points now, on its way to the command.
#pragma once

#include "BoardState.h"

#include <array>
#include <chrono>

namespace kxsim {

class ServoModel {
public:
    using Seconds = std::chrono::duration<double>;
    static constexpr Seconds highlightTime{0.8};

    // `per60`: how long a servo takes to turn 60 degrees; zero turns at once.
    explicit ServoModel(std::chrono::milliseconds per60);

    // 500 us points at -90 degrees, 1500 at 0, 2500 at +90.
    static double angleFor(int pulseUs);

    // Takes the board's latest state; returns whether anything to show changed.
    bool sync(const BoardSnapshot &snapshot);
    // Turns the horns toward their commands and fades the highlight by `elapsed`; returns
    // whether anything to show changed.
    bool advance(Seconds elapsed);

    double angle(int channel) const { return m_angles.at(channel); }
    int value(int channel) const { return m_board.positions.at(channel); }
    double targetAngle(int channel) const { return angleFor(value(channel)); }
    // 1 when the channel has just been commanded, fading to 0.
    double highlight(int channel) const { return m_highlights.at(channel); }
    const std::deque<ReceivedText> &recent() const { return m_board.recent; }
    bool settled() const;

private:
    double m_degreesPerSecond; // 0: no limit
    BoardSnapshot m_board;
    std::array<double, kxproto::channelCount> m_angles{};
    std::array<double, kxproto::channelCount> m_highlights{};
};

} // namespace kxsim
