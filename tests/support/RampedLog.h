// Reading a ramped move off the virtual board's timestamped log (kxsim --timestamps): what one
// channel received and when, and whether each position kept within a speed from the one before.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

struct LoggedPosition {
    double ms = 0;
    int position = 0;
};

// The exact position commands to `channel` in the log, with their arrival times.
inline QList<LoggedPosition> loggedPositions(const QStringList &logLines, int channel) {
    const QString prefix = QStringLiteral("#%1P").arg(channel, 2, 10, QLatin1Char('0'));
    QList<LoggedPosition> positions;
    for (const QString &line : logLines) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString text = line.mid(space + 1);
        if (space > 0 && text.size() == 9 && text.startsWith(prefix) && text.endsWith(u'!'))
            positions.append({line.left(space).toDouble(), text.mid(4, 4).toInt()});
    }
    return positions;
}

// The most a channel at `speed` (µs per second) may move from one text to the next: one wire
// step of the moving channels' commands (9 bytes of 10 bits each at `baud`), +1 for the
// rounding to whole µs. A late text carries no more: the move ends later instead.
inline double oneWireStep(int speed, int movingChannels = 1, int baud = 9600) {
    return speed * (movingChannels * 9 * 10.0 / baud) + 1;
}

// Empty when no position in `positions` lies further than `most` from the one before; otherwise
// the first pair that does.
inline QString stepBreach(const QList<LoggedPosition> &positions, double most) {
    for (qsizetype i = 1; i < positions.size(); ++i)
        if (std::abs(positions.at(i).position - positions.at(i - 1).position) > most)
            return QStringLiteral("%1 at %2 ms, then %3 at %4 ms")
                .arg(positions.at(i - 1).position)
                .arg(positions.at(i - 1).ms)
                .arg(positions.at(i).position)
                .arg(positions.at(i).ms);
    return {};
}

// The wire's rule for a channel with a speed and an acceleration (0: none), judged from what the
// board received: each position moves the channel no more than its speed x the time since its
// position before (counted as one 9-byte frame at the least and 20 ms, one servo frame, at the
// most: a pause buys no catch-up), +1 for the rounding to whole µs; and the velocity that makes
// (that move over that time) changes from the one before no more than the acceleration allows
// over it, plus what the rounding of both moves leaves and a tenth of the speed for how late the
// texts happened to arrive. The channel moved at `velocityBefore` (µs per second) as the first
// position arrived. Empty when every position keeps it; otherwise the first that does not, and
// why.
inline QString governorBreach(const QList<LoggedPosition> &positions, int speed, int accel,
                              double velocityBefore = 0, int baud = 9600) {
    const double frame = 9 * 10.0 / baud;
    const double servoFrame = 0.020;
    double countedBefore = servoFrame;
    for (qsizetype i = 1; i < positions.size(); ++i) {
        const LoggedPosition &from = positions.at(i - 1);
        const LoggedPosition &to = positions.at(i);
        const double counted = std::clamp((to.ms - from.ms) / 1000, frame, servoFrame);
        const double moved = to.position - from.position;
        const QString pair = QStringLiteral("%1 at %2 ms, then %3 at %4 ms")
                                 .arg(from.position)
                                 .arg(from.ms)
                                 .arg(to.position)
                                 .arg(to.ms);
        if (speed > 0 && std::abs(moved) > speed * counted + 1)
            return QStringLiteral("too fast: ") + pair;
        const double velocity = moved / counted;
        const double slack = 1 / counted + 1 / countedBefore + 0.1 * speed;
        if (accel > 0 && std::abs(velocity - velocityBefore) > accel * counted + slack)
            return QStringLiteral("speed changed too fast: ") + pair;
        velocityBefore = velocity;
        countedBefore = counted;
    }
    return {};
}
