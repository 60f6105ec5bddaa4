// The position command text.
#include "ServoCommand.h"

namespace {

QString withLeadingZero(int value, int limit) {
    const QString digits = QString::number(value);
    return value < limit ? QLatin1Char('0') + digits : digits;
}

} // namespace

QString servoCommand(int channel, int position) {
    return QLatin1Char('#') + withLeadingZero(channel, 10) + QLatin1Char('P') +
           withLeadingZero(position, 1000) + QLatin1Char('!');
}
