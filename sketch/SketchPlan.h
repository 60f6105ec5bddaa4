// What an exported sketch sends: the file's lines as the player's runner sends them, with each
// timed line's steps planned at export time.
#pragma once

#include "ChannelModel.h"
#include "SequenceFile.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <array>

// What the sketch's own loop keeps a channel within: its speed and acceleration (0: none) and
// the range no position leaves.
struct SketchJoint {
    int speed = 0; // µs per second
    int accel = 0; // µs per second per second
    int minimum = 500;
    int maximum = 2500;
    bool limited() const { return speed > 0 || accel > 0; }
    friend bool operator==(const SketchJoint &, const SketchJoint &) = default;
};
using SketchJoints = std::array<SketchJoint, ChannelModel::channelCount>;

// The speeds, accelerations and ranges of `channels`' set-up.
SketchJoints sketchJoints(const ChannelModel &channels);

struct SketchStep {
    qint64 atUs = 0; // from the line's start
    QByteArray text;
    friend bool operator==(const SketchStep &, const SketchStep &) = default;
};

struct SketchLine {
    bool timed = false;
    QByteArray text;     // a plain line's bytes; empty for an empty line
    int durationMs = 0;  // as it plays: stretched where a channel's speed or acceleration asks
    int requestedMs = 0; // as written
    // A timed line's steps in the first round; a looping sequence starts later rounds from
    // where the round before left the channels, so their steps may differ (empty: the same).
    QList<SketchStep> firstSteps;
    QList<SketchStep> laterSteps;
};

struct SketchPlan {
    QList<SketchLine> lines;
    int intervalMs = 500;
    bool loop = false;
    int baud = 9600;
    SketchJoints joints{};
    bool anyLimited() const;
};

// `lines` as the player sends them (the channels' limits already applied); `file` gives their
// bytes on the wire. A timed line lasts long enough for the speed and acceleration of every
// limited channel whose position is known by then; its in-betweens leave out a channel that is
// already where the exact pose puts it, so the pose does not repeat it.
SketchPlan planSketch(const QStringList &lines, const SequenceFile &file, int intervalMs, bool loop,
                      int baud, const SketchJoints &joints = {});

// One text on the wire, when the sketch hands it to the serial port: microseconds from the first
// line's start, on the runner's schedule when every text gets onto the wire in time.
struct SketchEvent {
    qint64 atUs = 0;
    QByteArray text;
    int line = 0;                                           // 0-based
    enum class Kind { Line, Step, Pose } kind = Kind::Line; // Pose: a timed line's exact pose
    qint64 lineEndUs = 0; // Pose: when its line's duration is over
};

// The events of `rounds` rounds (one when the plan does not loop); empty lines send nothing.
QList<SketchEvent> sketchEvents(const SketchPlan &plan, int rounds);
