// The in-between poses of a timed move, eased and spaced so that they fit the serial wire.
#pragma once

#include "TimedLine.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>

// Where each of the sixteen channels stands, indexed by channel.
using ChannelPose = std::array<int, 16>;

// How far along the way a step is, for a fraction x of the time in 0..1.
enum class MotionCurve {
    // Slow start and slow end: (1 - cos(pi x)) / 2.
    Cosine,
    // Even speed throughout.
    Linear,
};
double easedFraction(MotionCurve curve, double x);

// What the wire carries: `bitsPerByte` covers the start and stop bits of 8N1.
struct WireBudget {
    int baud = 9600;
    int bytesPerCommand = 9;
    int bitsPerByte = 10;

    // Time the bytes take on the wire, rounded up to whole microseconds.
    qint64 microsecondsFor(qint64 bytes) const;
};

struct MotionStep {
    // When to hand the step to the device library, on the same clock as the move's start.
    qint64 atUs = 0;
    QString text;
    QList<ChannelPosition> positions;
};

// How the channels enter a timed move besides where they stand.
struct MoveStart {
    // Each channel's velocity at the start (µs per second, indexed by channel): the move carries
    // it on and eases it out, x (1 - x)^2 of the duration times it on top of the curve.
    std::array<double, 16> velocity{};
    // A channel with a speed or an acceleration moves: a step taken late goes out alone and
    // every step after it waits by as much (the move ends later); else a late wake-up takes the
    // newest step due.
    bool keepsPace = false;
    // What names the text a ramp handed over last when the move takes it over (0: none): the
    // first step waits until it has left the library's queue, so the library never takes the
    // step for a newer position of the same channel and drops the ramp's.
    uint64_t after = 0;
    // Channels the host follows itself (a short line of a recording: its ramp takes the target
    // as a moving one): the move leaves them out, and a line left with none only waits its T.
    std::array<bool, 16> followed{};
};

struct MoveRequest {
    ChannelPose from{};
    QList<ChannelPosition> targets;
    // Sent as the last step; built from `targets` when empty.
    QString finalText;
    qint64 startUs = 0;
    qint64 durationUs = 0;
    MotionCurve curve = MotionCurve::Cosine;
    WireBudget budget;
};

// The steps of a move, in time order. In-between steps carry only the channels whose position
// changed since the step before; each is handed over no sooner than the previous one has gone
// out on the wire, on an absolute schedule. The last step is `finalText` (the exact pose, every
// channel on the line) and is handed over when it has just time to arrive by the end of the
// move. When nothing moves, or the move is shorter than two steps' wire time, the exact pose is
// the only step, at the start.
// `start` gives the channels' velocities at the start (none by default).
QList<MotionStep> planMove(const MoveRequest &request, const MoveStart &start = {});
