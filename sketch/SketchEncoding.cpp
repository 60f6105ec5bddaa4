// Packing the sequence for the sketch's flash.
#include "SketchEncoding.h"

#include "ServoCommand.h"

#include <array>

namespace {

constexpr char emptyLine = 0x00;
constexpr char rawText = 0x01;
constexpr char timedSame = 0x02;
constexpr char timedTwice = 0x03;
constexpr char textAndTargets = 0x04;
constexpr int packedFlag = 0x80;
constexpr int changedFlag = 0x40;
constexpr int maxRemembered = 16; // commands the sketch keeps of the last plain line
constexpr int maxPacked = 0x7F;
constexpr qsizetype commandSize = 9;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int digits(const QByteArray &text, qsizetype at, qsizetype count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i)
        value = value * 10 + (text.at(i) - '0');
    return value;
}

// The text as packed commands when it is nothing but "#ccPpppp!" commands; empty otherwise.
QByteArray packed(const QByteArray &text) {
    const qsizetype count = text.size() / commandSize;
    if (text.isEmpty() || text.size() % commandSize != 0 || count > maxPacked)
        return {};
    QByteArray bytes;
    bytes.append(char(packedFlag | count));
    for (qsizetype at = 0; at < text.size(); at += commandSize) {
        if (text.at(at) != '#' || text.at(at + 3) != 'P' || text.at(at + 8) != '!')
            return {};
        for (const qsizetype d : {1, 2, 4, 5, 6, 7})
            if (!isDigit(text.at(at + d)))
                return {};
        const int position = digits(text, at + 4, 4);
        // Three bytes a command, the position high byte first: #05P1500! becomes 05 05 DC, as 1500
        // = 5 * 256 + 220.
        bytes.append(char(digits(text, at + 1, 2)));
        bytes.append(char(position >> 8));
        bytes.append(char(position & 0xFF));
    }
    return bytes;
}

// A text that is not only commands, with the positions for governed channels taken out: they
// follow as packed targets. Where a frame is or may be open before one taken out, an empty
// frame takes its place, so the rest is read by the board as it would have been. Empty when
// there are none.
// A channel's targets all take effect at once: only its first (which goes out as it stands
// while its position is unknown) and its last count, so no more than two a channel are kept,
// however many the text holds.
QByteArray textAndTargetsRecord(const QByteArray &text, const SketchJoints &joints) {
    const QString latin = QString::fromLatin1(text);
    QByteArray rest;
    QByteArray targets;
    qsizetype done = 0;
    int count = 0;
    std::array<int, ChannelModel::channelCount> firstAt{}, lastAt{}; // in targets, from 1
    for (const AddressedCommand &command : addressedCommands(latin)) {
        if (!command.exact || command.channel < 0 || command.channel >= int(joints.size()) ||
            !joints.at(std::size_t(command.channel)).limited())
            continue;
        rest += text.mid(done, command.from - done);
        // Open, or (neither mark) maybe left open by the text before: the "#" taken out
        // would have ended it.
        if (rest.lastIndexOf('#') >= rest.lastIndexOf('!'))
            rest += "#!";
        done = command.from + command.length;
        const auto channel = std::size_t(command.channel);
        if (lastAt.at(channel) != 0 && lastAt.at(channel) != firstAt.at(channel)) {
            const qsizetype at = 3 * qsizetype(lastAt.at(channel) - 1);
            targets[at + 1] = char(command.position >> 8);
            targets[at + 2] = char(command.position & 0xFF);
            continue;
        }
        targets.append(char(command.channel));
        targets.append(char(command.position >> 8));
        targets.append(char(command.position & 0xFF));
        lastAt.at(channel) = ++count;
        if (firstAt.at(channel) == 0)
            firstAt.at(channel) = count;
    }
    if (count == 0)
        return {};
    rest += text.mid(done);
    return textAndTargets + rest + '\0' + char(packedFlag | count) + targets;
}

QByteArray textRecord(const QByteArray &text, const SketchJoints &joints) {
    const QByteArray commands = packed(text);
    if (!commands.isEmpty())
        return commands;
    if (const QByteArray split = textAndTargetsRecord(text, joints); !split.isEmpty())
        return split;
    // Lines with a NUL byte were refused before planning.
    return rawText + text + '\0';
}

// A plain line of packed commands against the one before it: only the commands that differ
// at their place, when that is shorter.
QByteArray changedRecord(const QByteArray &packedLine, const QByteArray &before) {
    const int count = packedLine.isEmpty() ? 0 : uchar(packedLine.at(0)) & maxPacked;
    // Changes are told by place, so both lines need the same number of commands, and no more than
    // the 16 bits of the mask.
    if (count == 0 || count > maxRemembered || before.isEmpty() ||
        (uchar(before.at(0)) & maxPacked) != count)
        return packedLine;
    QByteArray changed;
    int mask = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray command = packedLine.mid(1 + 3 * i, 3);
        if (command != before.mid(1 + 3 * i, 3)) {
            mask |= 1 << i;
            changed += command;
        }
    }
    // A record of changes costs 3 bytes plus 3 per change. Two commands with one change take 6
    // against 7; a single changed command would take 6 against 4, so it stays whole.
    if (3 + changed.size() >= packedLine.size())
        return packedLine;
    QByteArray record(1, char(changedFlag | count));
    record.append(char(mask & 0xFF));
    record.append(char(mask >> 8));
    return record + changed;
}

void appendWord(QByteArray &bytes, int value) {
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02. The
// value must not be negative, so a block's steps have to be in time order.
void appendCount(QByteArray &bytes, qint64 value) {
    while (value >= 0x80) {
        bytes.append(char(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    bytes.append(char(value));
}

QByteArray block(const QList<SketchStep> &steps, const SketchJoints &joints) {
    QByteArray body;
    qint64 before = 0;
    for (const SketchStep &step : steps) {
        appendCount(body, step.atUs - before);
        before = step.atUs;
        body += textRecord(step.text, joints);
    }
    QByteArray bytes;
    appendWord(bytes, int(body.size()));
    return bytes + body;
}

} // namespace

SketchEncoding encodeSketch(const SketchPlan &plan) {
    SketchEncoding encoding;
    encoding.governed = plan.anyLimited();
    QByteArray lastPacked; // the last plain line of packed commands, as the sketch keeps it
    for (const SketchLine &line : plan.lines) {
        encoding.lineStarts.append(encoding.bytes.size());
        if (!line.timed) {
            const QByteArray commands = packed(line.text);
            if (line.text.isEmpty())
                encoding.bytes.append(emptyLine);
            else if (commands.isEmpty())
                encoding.bytes += textRecord(line.text, plan.joints);
            else
                encoding.bytes += changedRecord(commands, lastPacked);
            if (!commands.isEmpty() && (uchar(commands.at(0)) & maxPacked) <= maxRemembered)
                lastPacked = commands;
            continue;
        }
        encoding.bytes.append(line.laterSteps.isEmpty() ? timedSame : timedTwice);
        appendWord(encoding.bytes, line.durationMs);
        encoding.bytes += block(line.firstSteps, plan.joints);
        if (!line.laterSteps.isEmpty())
            encoding.bytes += block(line.laterSteps, plan.joints);
    }
    return encoding;
}
