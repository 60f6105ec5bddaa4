// Reading a ramped move off the virtual board's timestamped log (kxsim --timestamps): what one
// channel received and when, and whether each position kept within a step from the one before
// (the wire's whole rule: BoardLogCheck.h).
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
