// The position command text.
#include "ServoCommand.h"

#include "BoardProtocol.h"

namespace {

QString withLeadingZero(int value, int limit) {
    const QString digits = QString::number(value);
    return value < limit ? QLatin1Char('0') + digits : digits;
}

constexpr qsizetype commandLength = 9;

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
