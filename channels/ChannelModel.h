// The sixteen servo channels: where each one stands, and its set-up if the user gave one (a
// name, a minimum, a maximum and a home position, all in microseconds).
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

// What is wrong with a set-up, checked in this order.
enum class SetupProblem {
    None,
    Incomplete, // some of the three numbers given, not all
    NotANumber, // a text that is not a whole number
    OutOfRange, // a number outside 500..2500
    MinimumNotBelowMaximum,
    HomeOutside, // home not within minimum..maximum
};

SetupProblem limitsProblem(const ChannelLimits &limits);

// A row of the set-up as typed: three empty texts mean "not set up" (no limits, no problem).
struct TypedLimits {
    SetupProblem problem = SetupProblem::None;
    std::optional<ChannelLimits> limits;
};
TypedLimits parseTypedLimits(const QString &minimum, const QString &maximum, const QString &home);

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
    // within the new limits.
    bool setLimits(int channel, const std::optional<ChannelLimits> &limits);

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
    // starting anew); everything else is left exactly as it is. `clamped` tells whether
    // anything changed.
    QString clampCommands(const QString &text, bool *clamped = nullptr) const;

private:
    std::array<std::optional<ChannelLimits>, channelCount> m_limits{};
    std::array<QString, channelCount> m_names{};
    std::array<int, channelCount> m_positions{};
    bool m_homeOnConnect = false;
};
