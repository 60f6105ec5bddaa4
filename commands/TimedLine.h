// A pose line with a duration: position commands back to back, then "T" and milliseconds.
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct ChannelPosition {
    int channel;
    int position;
    friend bool operator==(const ChannelPosition &, const ChannelPosition &) = default;
};

struct TimedLine {
    static constexpr int minDurationMs = 1;
    static constexpr int maxDurationMs = 60000;

    // The line without its duration, exactly as the board is to receive it last.
    QString commands;
    // One entry per channel on the line, in the order of first mention; a channel named twice
    // takes its last position, as the board would.
    QList<ChannelPosition> targets;
    int durationMs = 0;
};

// The line as a timed move when it is exactly position commands followed by "T" and a duration
// of 1 to 60000 written without sign, spaces or leading zeros ("#03P2000!#04P1200!T800");
// nothing otherwise, and such a line is sent as it stands.
std::optional<TimedLine> parseTimedLine(const QString &line);

// The channels and positions of a line of position commands ("#03P2000!#04P1200!"), as in
// TimedLine::targets; empty when the line is not position commands.
QList<ChannelPosition> poseTargets(const QString &commands);

// True for a line that has the shape of a timed line but whose duration is not one: position
// commands, "T", then digits that are not 1 to 60000 without leading zeros ("T0800", "T0",
// "T99999"), or nothing after the "T".
bool looksTimed(const QString &line);

// The positions the board takes from a text: every exact position command in it, found as the
// board splits its input, the last one of a channel winning.
QList<ChannelPosition> boardPositions(const QString &text);
