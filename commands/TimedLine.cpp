// Reading a timed pose line.
#include "TimedLine.h"

#include "ServoCommand.h"

namespace {

constexpr qsizetype commandLength = 9;

// The five-digit cap also keeps the sum far from int overflow: at most 99999 is built, and the
// range check then turns away 60001 and up.
std::optional<int> durationDigits(QStringView digits) {
    // At most five digits, the first not a zero: "60000" is the longest value allowed.
    if (digits.isEmpty() || digits.size() > 5 || digits.front() == u'0')
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < TimedLine::minDurationMs || value > TimedLine::maxDurationMs)
        return std::nullopt;
    return value;
}

} // namespace

QList<ChannelPosition> poseTargets(const QString &commands) {
    QList<ChannelPosition> targets;
    if (!isPositionCommands(commands))
        return targets;
    for (qsizetype at = 0; at < commands.size(); at += commandLength) {
        // Fixed offsets work because isPositionCommands() has passed the whole line: in
        // "#03P2000!" the channel is the two digits at 1, the position the four at 4.
        const ChannelPosition target{commands.mid(at + 1, 2).toInt(),
                                     commands.mid(at + 4, 4).toInt()};
        const auto same = std::find_if(targets.begin(), targets.end(),
                                       [&](const auto &t) { return t.channel == target.channel; });
        // A repeated channel is overwritten in place and keeps its rank:
        // "#03P2000!#04P1200!#03P1000!" gives channel 3 at 1000, then channel 4 at 1200.
        if (same == targets.end())
            targets.append(target);
        else
            same->position = target.position;
    }
    return targets;
}

std::optional<TimedLine> parseTimedLine(const QString &line) {
    const qsizetype mark = line.lastIndexOf(QLatin1Char('T'));
    // Covers both a missing "T" (-1) and a "T" with no commands before it (0).
    if (mark <= 0)
        return std::nullopt;
    const std::optional<int> duration = durationDigits(QStringView(line).mid(mark + 1));
    if (!duration)
        return std::nullopt;
    TimedLine timed;
    timed.commands = line.left(mark);
    timed.targets = poseTargets(timed.commands);
    // Empty targets double as the syntax check, since poseTargets() returns none for anything but
    // whole position commands.
    if (timed.targets.isEmpty())
        return std::nullopt;
    timed.durationMs = *duration;
    return timed;
}

bool looksTimed(const QString &line) {
    const qsizetype mark = line.lastIndexOf(QLatin1Char('T'));
    // Lines that parse are ruled out first, so what passes the checks below can only have a bad
    // duration. With nothing after the "T" the digit loop does not run, and the commands alone
    // decide.
    if (mark <= 0 || parseTimedLine(line))
        return false;
    for (const QChar c : QStringView(line).mid(mark + 1))
        if (c < u'0' || c > u'9')
            return false;
    return isPositionCommands(line.left(mark));
}

QList<ChannelPosition> boardPositions(const QString &text) {
    QList<ChannelPosition> positions;
    // Unlike poseTargets(), this accepts other text around the commands; frames that are not exact
    // are skipped without affecting the rest.
    for (const AddressedCommand &command : addressedCommands(text)) {
        if (!command.exact)
            continue;
        const auto same = std::find_if(positions.begin(), positions.end(),
                                       [&](const auto &p) { return p.channel == command.channel; });
        if (same == positions.end())
            positions.append({command.channel, command.position});
        else
            same->position = command.position;
    }
    return positions;
}
