// The position command sent to the board for one channel: "#" channel "P" position "!".
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Builds the command by the leading-zero rule: one "0" in front of a channel below 10 and of a
// position below 1000, the number unchanged otherwise. Nothing is clamped: values outside the
// sliders' ranges give what the rule gives ("#0-1P050!" for channel -1 at position 50).
QString servoCommand(int channel, int position);

// True when line is one or more position commands back to back ("#03P1500!#04P0500!") with
// channels 00 to 15 and positions 0500 to 2500, and nothing else: a line the board acts on whole.
bool isPositionCommands(const QString &line);

// A frame of the text that names a channel and a position (see kxproto::parseAddressedPosition):
// where it stands in the text, and whether the board acts on it as it is.
struct AddressedCommand {
    qsizetype from = 0;
    qsizetype length = 0;
    int channel = 0;
    int position = 0;
    bool exact = false;
};

// Every frame of the text that names a channel and a position, in order, found as the board
// splits its input.
QList<AddressedCommand> addressedCommands(const QString &text);

// A frame that names a channel and a position, begun in one of several texts sent one after the
// other and ended in a later one: the board reads it as one frame, while each text alone holds
// only a piece of it ("#03P2" then "400!").
struct CommandAcrossTexts {
    AddressedCommand command; // where it stands in the texts run together
    QString frame;
    QList<qsizetype> texts; // the texts it runs over, in the order they go out
};

// Every such frame of `texts`, in order. With `loop` the last text runs on into the first.
QList<CommandAcrossTexts> commandsAcrossTexts(const QStringList &texts, bool loop);

// The frame that `sent` (everything sent so far, or its end) leaves open for the next text to
// finish, from its "#"; empty when no frame is open, or when the open one is already too long to
// name a channel and a position ("#", two digits, "P", five digits).
QString openFrame(const QString &sent);
