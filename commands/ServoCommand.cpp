// The position command text.
#include "ServoCommand.h"

#include "BoardProtocol.h"

#include <algorithm>

namespace {

// Adds at most one zero, so the width is not fixed: position 500 becomes "0500", but 50 becomes
// "050", and the resulting command is then one character too short for isPositionCommands().
QString withLeadingZero(int value, int limit) {
    const QString digits = QString::number(value);
    return value < limit ? QLatin1Char('0') + digits : digits;
}

constexpr qsizetype commandLength = 9;

// The parser reads characters through a callable taking a std::size_t index, so the lambda
// converts to Qt's signed index and hands back the UTF-16 unit.
bool isPositionCommand(QStringView text) {
    const auto at = [text](std::size_t i) { return text.at(qsizetype(i)).unicode(); };
    return kxproto::parsePositionCommand(at, 0, std::size_t(text.size())).has_value();
}

} // namespace

QString servoCommand(int channel, int position) {
    return QLatin1Char('#') + withLeadingZero(channel, 10) + QLatin1Char('P') +
           withLeadingZero(position, 1000) + QLatin1Char('!');
}

bool isPositionCommands(const QString &line) {
    if (line.isEmpty() || line.size() % commandLength != 0)
        return false;
    // The length is already a multiple of nine, so each slice is whole: an 18-character line is
    // checked at offsets 0 and 9, and one bad slice rejects it all.
    for (qsizetype at = 0; at < line.size(); at += commandLength) {
        if (!isPositionCommand(QStringView(line).mid(at, commandLength)))
            return false;
    }
    return true;
}

QList<AddressedCommand> addressedCommands(const QString &text) {
    const auto at = [&text](std::size_t i) { return text.at(qsizetype(i)).unicode(); };
    const auto size = std::size_t(text.size());
    QList<AddressedCommand> found;
    std::size_t from = 0;
    while (const auto frame = kxproto::findFrame(at, size, from)) {
        if (const auto command = kxproto::parseAddressedPosition(at, frame->first, frame->second))
            found.append({qsizetype(frame->first), qsizetype(frame->second - frame->first),
                          command->channel, command->position, command->exact});
        // The frame's second offset is one past its end, so the search resumes right behind it and
        // frames never overlap.
        from = frame->second;
    }
    return found;
}

QList<CommandAcrossTexts> commandsAcrossTexts(const QStringList &texts, bool loop) {
    // Two rounds show a frame that runs from the last text into the first.
    const qsizetype rounds = loop ? 2 : 1;
    QString stream;
    QList<qsizetype> ends; // where each text (of each round) ends in the stream
    for (qsizetype round = 0; round < rounds; ++round) {
        for (const QString &text : texts) {
            stream += text;
            ends << stream.size();
        }
    }
    // Counts the ends at or before the offset, which gives the index of the text holding it. For
    // "#03P2" and "400!" the ends are 5 and 9: offset 4 gives 0, offset 5 gives 1. Empty texts
    // hold no offset and are stepped over.
    const auto textAt = [&ends](qsizetype offset) {
        return qsizetype(std::upper_bound(ends.begin(), ends.end(), offset) - ends.begin());
    };
    QList<CommandAcrossTexts> found;
    for (const AddressedCommand &command : addressedCommands(stream)) {
        const qsizetype first = textAt(command.from);
        // The minus one picks the frame's last character; without it a frame ending exactly where
        // its text ends would seem to reach into the next.
        const qsizetype last = textAt(command.from + command.length - 1);
        if (first == last)
            continue;
        CommandAcrossTexts across{command, stream.mid(command.from, command.length), {}};
        // Indexes of the second round wrap back to the list: with two texts, 1 to 2 becomes 1, 0.
        // An empty text lying between the two ends is listed as well.
        for (qsizetype k = first; k <= last; ++k)
            across.texts << k % texts.size();
        found << across;
    }
    return found;
}

QString openFrame(const QString &sent) {
    kxproto::FrameScanner frames;
    for (const QChar c : sent)
        frames.feed(c.unicode());
    if (!frames.inFrame())
        return {};
    const qsizetype start = sent.lastIndexOf(QLatin1Char(kxproto::frameStart));
    constexpr qsizetype longestStart = 9; // "#03P02400"
    // Nine characters can still be completed by a "!", so they are returned; a tenth makes the
    // result empty.
    return sent.size() - start > longestStart ? QString() : sent.mid(start);
}
