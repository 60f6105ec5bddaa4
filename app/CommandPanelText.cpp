// Shortening a long line for the command panel.
#include "CommandPanelText.h"

#include "Exception.h"
#include "TimedLine.h"

int lineChannelCount(const QString &text) {
    const QString line = text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (const std::optional<TimedLine> timed = parseTimedLine(line))
        return int(timed->targets.size());
    return int(poseTargets(line).size());
}

QString fittedCommandText(const QString &text, const QFontMetrics &metrics, int width,
                          const QString &channelsFormat) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const int channels = lineChannelCount(text);
    const QString mark = channels >= 2 ? substituteArg(channelsFormat, QString::number(channels))
                                       : QStringLiteral("…");
    QString start = text;
    while (!start.isEmpty() && metrics.horizontalAdvance(start + mark) > width)
        start.chop(1);
    return start + mark;
}
