// What the view shows of each servo: where its horn points now, on its way to the command.
#pragma once

#include "BoardState.h"

#include <array>
#include <chrono>
#include <deque>

namespace kxsim {

// A faint earlier angle of a horn or of a command, fading from 1 to 0.
struct TrailMark {
    double angle;
    double strength;
};

class ServoModel {
public:
    using Seconds = std::chrono::duration<double>;
    static constexpr Seconds highlightTime{0.8};
    // How long a trail mark stays, and how often a turning horn leaves one: a few dozen marks
    // show eased motion (bunched at both ends) against an even sweep at the servo's speed.
    static constexpr Seconds trailTime{0.6};
    static constexpr Seconds trailSpacing{1.0 / 30};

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
    // Where the horn was, newest first, while it turned.
    const std::deque<TrailMark> &hornTrail(int channel) const { return m_hornTrails.at(channel); }
    // Where earlier commands sent it, newest first: the in-between steps of a smooth move.
    const std::deque<TrailMark> &commandTrail(int channel) const {
        return m_commandTrails.at(channel);
    }
    bool settled() const;

private:
    double m_degreesPerSecond; // 0: no limit
    BoardSnapshot m_board;
    std::array<double, kxproto::channelCount> m_angles{};
    std::array<double, kxproto::channelCount> m_highlights{};
    std::array<std::deque<TrailMark>, kxproto::channelCount> m_hornTrails;
    std::array<std::deque<TrailMark>, kxproto::channelCount> m_commandTrails;
    std::array<Seconds, kxproto::channelCount> m_sinceTrailMark{};
};

} // namespace kxsim
