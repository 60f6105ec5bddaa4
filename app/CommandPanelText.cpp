// Shortening a long line for the command panel.
#include "CommandPanelText.h"

#include "Exception.h"
#include "TimedLine.h"

// Counts the targets in the first space-separated word of a text, and shortens an over-wide
// multi-channel line from its end so that the count still shows.
int lineChannelCount(const QString &text) {
    const QString line = text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (const std::optional<TimedLine> timed = parseTimedLine(line))
        return int(timed->targets.size());
    return int(poseTargets(line).size());
}

QString fittedCommandText(const QString &text, const QFontMetrics &metrics, int width,
                          const QString &channelsFormat) {
    const int channels = lineChannelCount(text);
    if (channels < 2 || metrics.horizontalAdvance(text) <= width)
        return text;
    const QString mark = substituteArg(channelsFormat, QString::number(channels));
    QString start = text;
    // When the mark alone is wider than the panel, the loop ends on an empty start and the mark is
    // returned whole.
    while (!start.isEmpty() && metrics.horizontalAdvance(start + mark) > width)
        start.chop(1);
    return start + mark;
}
