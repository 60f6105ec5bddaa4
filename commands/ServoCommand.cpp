// The position command text.
#include "ServoCommand.h"

#include "BoardProtocol.h"

namespace {

QString withLeadingZero(int value, int limit) {
    const QString digits = QString::number(value);
    return value < limit ? QLatin1Char('0') + digits : digits;
}

constexpr qsizetype commandLength = 9;

// Two or four decimal digits at text[from ...]; -1 when any is not a digit.
int digitsAt(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool isPositionCommand(QStringView text) {
    if (text.at(0) != QLatin1Char(kxproto::frameStart) || text.at(3) != QLatin1Char('P') ||
        text.at(8) != QLatin1Char(kxproto::frameEnd))
        return false;
    const int channel = digitsAt(text, 1, 2);
    const int position = digitsAt(text, 4, 4);
    return channel >= 0 && channel < kxproto::channelCount && position >= kxproto::minPosition &&
           position <= kxproto::maxPosition;
}

} // namespace

QString servoCommand(int channel, int position) {
    return QLatin1Char('#') + withLeadingZero(channel, 10) + QLatin1Char('P') +
           withLeadingZero(position, 1000) + QLatin1Char('!');
}

bool isPositionCommands(const QString &line) {
    if (line.isEmpty() || line.size() % commandLength != 0)
        return false;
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
        from = frame->second;
    }
    return found;
}
