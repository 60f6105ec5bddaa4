// Whether a channel's successive positions at the board (kxsim --timestamps, read with
// loggedPositions()) kept within its speed and acceleration, by the wire's rule: the time between
// two positions counts as at least one wire frame and at most one servo frame (20 ms), so a pause
// buys no catch-up; the velocity a position makes is its travel over that counted time, and the
// next one may leave it by no more than the acceleration allows over its own. Whole µs: one µs
// of rounding on the travel, two on the change of velocity; `slackMs` for the board's own
// timestamps, taken as it reads (later on a loaded machine, so two texts may look closer than
// they were sent; 0 for a log whose times are exact).
#pragma once

#include "RampedLog.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>

struct BoardLimits {
    int speed = 0; // µs per second; 0: none
    int accel = 0; // µs per second per second; 0: none
};

// Empty when every position kept to `limits`; otherwise the first that did not, with why. The
// channel moved at `velocityBefore` (µs per second) as the first position arrived.
inline QString limitBreach(const QList<LoggedPosition> &positions, BoardLimits limits,
                           double slackMs = 2.0, double velocityBefore = 0, int baud = 9600) {
    constexpr double servoFrameMs = 20.0;
    const double frameMs = 9 * 10 * 1000.0 / baud;
    const auto counted = [&](double gapMs) {
        return std::clamp(gapMs + slackMs, frameMs, servoFrameMs) / 1000.0;
    };
    double velocity = velocityBefore; // µs per second, before the position being checked
    for (qsizetype i = 1; i < positions.size(); ++i) {
        const double gapMs = positions.at(i).ms - positions.at(i - 1).ms;
        const double dt = counted(gapMs);
        const double travel = positions.at(i).position - positions.at(i - 1).position;
        const QString where = QStringLiteral("%1 at %2 ms, then %3 at %4 ms")
                                  .arg(positions.at(i - 1).position)
                                  .arg(positions.at(i - 1).ms, 0, 'f', 3)
                                  .arg(positions.at(i).position)
                                  .arg(positions.at(i).ms, 0, 'f', 3);
        if (limits.speed > 0 && std::abs(travel) > limits.speed * dt + 1)
            return QStringLiteral("faster than %1 µs/s: ").arg(limits.speed) + where;
        const double change = std::abs(travel - velocity * dt);
        const double timing = std::abs(velocity) * slackMs / 1000.0;
        if (limits.accel > 0 && change > limits.accel * dt * dt + 2 + timing)
            return QStringLiteral("more acceleration than %1 µs/s²: ").arg(limits.accel) + where;
        velocity = travel / dt;
    }
    return {};
}
