// Reading a ramped move off the virtual board's timestamped log (kxsim --timestamps): what one
// channel received and when, and whether it kept within a speed.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// Empty when no two positions in `positions` lie further apart than `speed` (µs/s) allows over
// the time between their arrivals plus `slackMs`, the most a step may arrive late on a busy
// machine (it was planned for its arrival); otherwise the first pair that does.
inline QString speedBreach(const QList<LoggedPosition> &positions, int speed, double slackMs) {
    for (qsizetype i = 0; i < positions.size(); ++i)
        for (qsizetype j = i + 1; j < positions.size(); ++j) {
            const double allowed =
                speed * (positions.at(j).ms - positions.at(i).ms + slackMs) / 1000.0 + 1;
            if (std::abs(positions.at(j).position - positions.at(i).position) > allowed)
                return QStringLiteral("%1 at %2 ms, then %3 at %4 ms")
                    .arg(positions.at(i).position)
                    .arg(positions.at(i).ms)
                    .arg(positions.at(j).position)
                    .arg(positions.at(j).ms);
        }
    return {};
}
