// The sixteen servo channels: where each one stands, and its set-up if the user gave one (a
// name, a minimum, a maximum and a home position, all in microseconds, and how fast it may
// move).
#pragma once

#include <QString>
#include <array>
#include <optional>

// The travel the user allows a servo and where it rests.
struct ChannelLimits {
    int minimum = 0;
    int maximum = 0;
    int home = 0;

    friend bool operator==(const ChannelLimits &, const ChannelLimits &) = default;
};

// How fast a set-up channel's pulse may change; 0 means no limit. The top speed crosses the
// full travel (2000 µs) in 20 ms, one servo frame, faster than any hobby servo turns, so a
// higher figure would limit nothing; the top acceleration reaches that speed in 0.1 s. The
// lowest figures still let a timed line cross the full travel within the 60 s a line may last
// (on its cosine ease: pi d / 2v = 52 s, pi sqrt(d / 2a) = 57 s), so stretching a line for them
// never has to give up.
struct ChannelMotion {
    static constexpr int minSpeed = 60;      // µs per second
    static constexpr int maxSpeed = 100000;  // µs per second
    static constexpr int minAccel = 3;       // µs per second per second
    static constexpr int maxAccel = 1000000; // µs per second per second

    // 0 (no limit) or a figure from the lowest to the highest.
    static bool validSpeed(int figure) {
        return figure == 0 || (figure >= minSpeed && figure <= maxSpeed);
    }
    static bool validAccel(int figure) {
        return figure == 0 || (figure >= minAccel && figure <= maxAccel);
    }

    int speed = 0;
    int accel = 0;

    bool limited() const { return speed != 0 || accel != 0; }
    friend bool operator==(const ChannelMotion &, const ChannelMotion &) = default;
};

// What is wrong with a set-up, checked in this order.
enum class SetupProblem {
    None,
    Incomplete, // some of the three numbers given, not all
    NotANumber, // a text that is not a whole number
    OutOfRange, // a number outside 500..2500
    MinimumNotBelowMaximum,
    HomeOutside,         // home not within minimum..maximum
    SpeedInvalid,        // not a whole number from 0 to ChannelMotion::maxSpeed
    AccelInvalid,        // not a whole number from 0 to ChannelMotion::maxAccel
    MotionWithoutLimits, // a speed or an acceleration on a channel that is not set up
};

SetupProblem limitsProblem(const ChannelLimits &limits);

// A row of the set-up as typed: three empty texts mean "not set up" (no limits, no problem).
struct TypedLimits {
    SetupProblem problem = SetupProblem::None;
    std::optional<ChannelLimits> limits;
};
TypedLimits parseTypedLimits(const QString &minimum, const QString &maximum, const QString &home);

// SpeedInvalid or AccelInvalid for figures out of range, None otherwise.
SetupProblem motionProblem(const ChannelMotion &motion);

// A row's speed and acceleration as typed: empty means 0. `setUp` tells whether the row's limits
// are given, which a speed or an acceleration needs.
struct TypedMotion {
    SetupProblem problem = SetupProblem::None;
    ChannelMotion motion;
};
TypedMotion parseTypedMotion(const QString &speed, const QString &accel, bool setUp);

class ChannelModel {
public:
    static constexpr int channelCount = 16;
    static constexpr int lowestPulse = 500;
    static constexpr int highestPulse = 2500;

    // Nothing set up, every channel at 500 (where the sliders start).
    ChannelModel();

    bool isSetUp(int channel) const { return m_limits.at(channel).has_value(); }
    bool anySetUp() const;
    const std::optional<ChannelLimits> &limits(int channel) const { return m_limits.at(channel); }
    // False, and nothing changes, for limits with a problem. The channel's position is pulled
    // within the new limits. Without limits the channel has no speed limits either.
    bool setLimits(int channel, const std::optional<ChannelLimits> &limits);

    // No limit (zeros) for a channel that is not set up.
    const ChannelMotion &motion(int channel) const { return m_motions.at(channel); }
    // False, and nothing changes, for figures out of range, or for a limit on a channel that is
    // not set up.
    bool setMotion(int channel, const ChannelMotion &motion);

    // A name is kept for every channel; it shows only for a set-up one.
    QString name(int channel) const { return m_names.at(channel); }
    void setName(int channel, const QString &name) { m_names.at(channel) = name; }

    bool homeOnConnect() const { return m_homeOnConnect; }
    void setHomeOnConnect(bool on) { m_homeOnConnect = on; }

    // The channel's range: its limits, or 500..2500.
    int minimum(int channel) const;
    int maximum(int channel) const;
    // Home for a set-up channel, 500 otherwise.
    int startPosition(int channel) const;
    int clamp(int channel, int position) const;

    int position(int channel) const { return m_positions.at(channel); }
    // Stored within the channel's range.
    void setPosition(int channel, int position);
    // Every channel to its start position.
    void moveToStart();
    // Every set-up channel to its home; the others stay.
    void moveHome();

    // One line with the home of every set-up channel in channel order; empty when none is.
    QString homeLine() const;
    // The position of every set-up channel in channel order, or of all sixteen when none is.
    QString poseLine() const;

    // The text with every position command for a set-up channel brought within its limits.
    // Commands are found as the board finds them (from "#" to the next "!", a "#" on the way
    // starting anew); everything else, frames the board ignores included, is left exactly as it
    // is. `clamped` tells whether anything changed.
    QString clampCommands(const QString &text, bool *clamped = nullptr) const;

private:
    std::array<std::optional<ChannelLimits>, channelCount> m_limits{};
    std::array<ChannelMotion, channelCount> m_motions{};
    std::array<QString, channelCount> m_names{};
    std::array<int, channelCount> m_positions{};
    bool m_homeOnConnect = false;
};
