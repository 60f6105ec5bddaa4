// Shortening a long line for the command panel.
#include "CommandPanelText.h"

#include "Exception.h"
#include "TimedLine.h"

#include <functional>

// Counts the targets in the first space-separated word of a text, and shortens an over-wide
// multi-channel line from its end so that the count still shows.
int lineChannelCount(const QString &text) {
    const QString line = text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (const std::optional<TimedLine> timed = parseTimedLine(line))
        return int(timed->targets.size());
    return int(poseTargets(line).size());
}

namespace {

// The longest start of `text` (in UTF-16 units, as chop() counts) that `fits`, or 0. A longer
// start is never narrower, so the search doubles a short length until it no longer fits and
// then halves the step: every measure is of a text about as wide as the panel, never of the
// whole line, which may be tens of thousands of characters long.
qsizetype longestFittingStart(qsizetype size, const std::function<bool(qsizetype)> &fits) {
    qsizetype low = 0;   // fits (or 0)
    qsizetype high = 64; // then: does not fit
    while (high < size && fits(high)) {
        low = high;
        high *= 2;
    }
    if (high >= size) {
        if (fits(size))
            return size;
        high = size;
    }
    while (high - low > 1) {
        const qsizetype middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return low;
}

} // namespace

QString fittedCommandText(const QString &text, const QFontMetrics &metrics, int width,
                          const QString &channelsFormat) {
    const int channels = lineChannelCount(text);
    if (channels < 2 || metrics.horizontalAdvance(text) <= width)
        return text;
    const QString mark = substituteArg(channelsFormat, QString::number(channels));
    const qsizetype kept = longestFittingStart(text.size(), [&](qsizetype length) {
        return metrics.horizontalAdvance(text.first(length) + mark) <= width;
    });
    return text.first(kept) + mark;
}
