// The channel model and the checks on a set-up.
#include "ChannelModel.h"

#include "BoardProtocol.h"
#include "ServoCommand.h"

#include <algorithm>

namespace {

// Both ends count: 500 and 2500 pass, 499 and 2501 don't.
bool inPulseRange(int value) {
    return value >= ChannelModel::lowestPulse && value <= ChannelModel::highestPulse;
}

// A whole decimal number, blanks around it allowed; nullopt for anything else.
std::optional<int> wholeNumber(const QString &text) {
    const QString trimmed = text.trimmed();
    // Nine digits at most, so the largest text let through, 999999999, still fits an int and the
    // conversion below cannot overflow. Leading zeros count towards the nine.
    if (trimmed.isEmpty() || trimmed.size() > 9)
        return std::nullopt;
    // Signs and decimal points fail here too, so "-5", "+5" and "1.5" are not numbers.
    for (const QChar c : trimmed)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return trimmed.toInt();
}

} // namespace

// The first failing check decides the answer, so 2600 / 1000 / 1500 is OutOfRange though its
// minimum is also above its maximum. Equal ends are refused, while a home exactly on either end is
// accepted.
SetupProblem limitsProblem(const ChannelLimits &limits) {
    if (!inPulseRange(limits.minimum) || !inPulseRange(limits.maximum) ||
        !inPulseRange(limits.home))
        return SetupProblem::OutOfRange;
    if (limits.minimum >= limits.maximum)
        return SetupProblem::MinimumNotBelowMaximum;
    if (limits.home < limits.minimum || limits.home > limits.maximum)
        return SetupProblem::HomeOutside;
    return SetupProblem::None;
}

TypedLimits parseTypedLimits(const QString &minimum, const QString &maximum, const QString &home) {
    // Trimmed before counting, so a field holding only blanks counts as empty.
    const int given = int(!minimum.trimmed().isEmpty()) + int(!maximum.trimmed().isEmpty()) +
                      int(!home.trimmed().isEmpty());
    if (given == 0)
        return {};
    // Tested before the texts are read as numbers: "abc" with two empty fields is Incomplete, not
    // NotANumber.
    if (given < 3)
        return {SetupProblem::Incomplete, std::nullopt};
    const std::optional<int> min = wholeNumber(minimum);
    const std::optional<int> max = wholeNumber(maximum);
    const std::optional<int> rest = wholeNumber(home);
    if (!min || !max || !rest)
        return {SetupProblem::NotANumber, std::nullopt};
    const ChannelLimits limits{*min, *max, *rest};
    const SetupProblem problem = limitsProblem(limits);
    if (problem != SetupProblem::None)
        return {problem, std::nullopt};
    return {SetupProblem::None, limits};
}

SetupProblem motionProblem(const ChannelMotion &motion) {
    if (!ChannelMotion::validSpeed(motion.speed))
        return SetupProblem::SpeedInvalid;
    if (!ChannelMotion::validAccel(motion.accel))
        return SetupProblem::AccelInvalid;
    return SetupProblem::None;
}

// Speed is judged before acceleration, so with both wrong only SpeedInvalid is reported. Each
// failure hands back a motion of zeros.
TypedMotion parseTypedMotion(const QString &speed, const QString &accel, bool setUp) {
    const auto figure = [](const QString &text, bool (*valid)(int)) -> std::optional<int> {
        // An empty text must become 0 here, because wholeNumber() refuses it.
        if (text.trimmed().isEmpty())
            return 0;
        const std::optional<int> number = wholeNumber(text);
        if (!number || !valid(*number))
            return std::nullopt;
        return number;
    };
    const std::optional<int> typedSpeed = figure(speed, &ChannelMotion::validSpeed);
    if (!typedSpeed)
        return {SetupProblem::SpeedInvalid, {}};
    const std::optional<int> typedAccel = figure(accel, &ChannelMotion::validAccel);
    if (!typedAccel)
        return {SetupProblem::AccelInvalid, {}};
    const ChannelMotion motion{*typedSpeed, *typedAccel};
    // A typed "0" is no limit, so it passes on a row without limits just as an empty field does.
    if (motion.limited() && !setUp)
        return {SetupProblem::MotionWithoutLimits, {}};
    return {SetupProblem::None, motion};
}

ChannelModel::ChannelModel() {
    // Zero, the array's own initial value, would lie outside the range every position is kept in.
    m_positions.fill(lowestPulse);
}

bool ChannelModel::anySetUp() const {
    return std::any_of(m_limits.begin(), m_limits.end(),
                       [](const auto &limits) { return limits.has_value(); });
}

// The check comes before anything is stored, which is what leaves the channel untouched on a
// refusal.
bool ChannelModel::setLimits(int channel, const std::optional<ChannelLimits> &limits) {
    if (limits && limitsProblem(*limits) != SetupProblem::None)
        return false;
    m_limits.at(channel) = limits;
    // Keeps the rule setMotion() enforces: a channel without limits never holds a speed or an
    // acceleration.
    if (!limits)
        m_motions.at(channel) = {};
    // Must follow the store above, since clamp() reads the new limits: a channel at 500 given
    // 1000..2000 moves to 1000. Removing limits only widens the range, so the position then stays.
    setPosition(channel, m_positions.at(channel));
    return true;
}

bool ChannelModel::setMotion(int channel, const ChannelMotion &motion) {
    // Limits have to be set before a non-zero motion; zeros are accepted on any channel.
    if (motionProblem(motion) != SetupProblem::None || (motion.limited() && !isSetUp(channel)))
        return false;
    m_motions.at(channel) = motion;
    return true;
}

int ChannelModel::minimum(int channel) const {
    const auto &limits = m_limits.at(channel);
    return limits ? limits->minimum : lowestPulse;
}

int ChannelModel::maximum(int channel) const {
    const auto &limits = m_limits.at(channel);
    return limits ? limits->maximum : highestPulse;
}

int ChannelModel::startPosition(int channel) const {
    const auto &limits = m_limits.at(channel);
    return limits ? limits->home : lowestPulse;
}

int ChannelModel::clamp(int channel, int position) const {
    // std::clamp needs its low bound no higher than its high one; setLimits() guarantees that by
    // storing only limits with minimum below maximum.
    return std::clamp(position, minimum(channel), maximum(channel));
}

void ChannelModel::setPosition(int channel, int position) {
    m_positions.at(channel) = clamp(channel, position);
}

void ChannelModel::moveToStart() {
    for (int channel = 0; channel < channelCount; ++channel)
        m_positions.at(channel) = startPosition(channel);
}

void ChannelModel::moveHome() {
    for (int channel = 0; channel < channelCount; ++channel)
        if (const auto &limits = m_limits.at(channel))
            m_positions.at(channel) = limits->home;
}

QString ChannelModel::homeLine() const {
    QString line;
    for (int channel = 0; channel < channelCount; ++channel)
        if (const auto &limits = m_limits.at(channel))
            line += servoCommand(channel, limits->home);
    return line;
}

QString ChannelModel::poseLine() const {
    // Settled once for the whole line: with only channels 2 and 5 set up it holds two commands,
    // with none set up sixteen.
    const bool onlySetUp = anySetUp();
    QString line;
    for (int channel = 0; channel < channelCount; ++channel)
        if (!onlySetUp || isSetUp(channel))
            line += servoCommand(channel, m_positions.at(channel));
    return line;
}

QString ChannelModel::clampCommands(const QString &text, bool *clamped) const {
    // Only a command the board acts on can move a channel: one outside its limits goes out at
    // the nearest limit. A frame the board ignores ("#3P2600!", "#03P2600!") stays as it is, and
    // ignored: clamped, it would become a move.
    QString result;
    result.reserve(text.size());
    bool changed = false;
    // Start of the text not yet copied to the result.
    qsizetype at = 0;
    for (const AddressedCommand &command : addressedCommands(text)) {
        // The channel number is compared with channelCount before isSetUp(), whose at() would
        // throw for 16 or above.
        if (!command.exact || command.channel >= channelCount || !isSetUp(command.channel))
            continue;
        const int limited = clamp(command.channel, command.position);
        // `at` stays put for a command already within its limits, so it is copied later, character
        // for character, with the text around it.
        if (limited == command.position)
            continue;
        // For a command at 6 of length 9 with `at` still 0, characters 0 to 5 are copied, the
        // limited command is added and `at` becomes 15.
        result += QStringView(text).mid(at, command.from - at);
        result += servoCommand(command.channel, limited);
        at = command.from + command.length;
        changed = true;
    }
    // The rest after the last replaced command, or the whole text when nothing was replaced.
    result += QStringView(text).mid(at);
    if (clamped)
        *clamped = changed;
    return result;
}
