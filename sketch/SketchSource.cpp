// Writing the sketch's text.
#include "SketchSource.h"

#include "SketchRuntime.h"

#include <QStringList>

#include <algorithm>
#include <climits>

namespace {

// Measured with avr-gcc 5.4 -Os and the Arduino AVR core 1.8.7 for a sequence of one byte
// (bench_sketch_size prints the figures), with room to spare for another core release: the
// player alone (5,248 and 339 bytes), and with the governor and its floating point (9,416 and
// 677 bytes), which the build leaves out when no channel has a speed or an acceleration.
constexpr int playerFlashBytes = 5500;
constexpr int playerRamBytes = 380;
constexpr int governedFlashBytes = 9800;
constexpr int governedRamBytes = 720;

// A row also ends where a sequence line ends, so 16 is the most bytes a row holds, not what every
// row holds.
constexpr qsizetype bytesPerRow = 16;

// The step through uchar matters where char is signed: the byte 0xF0 would otherwise widen to
// 0xfffffff0. Two digits are padded with a zero, so 5 gives 0x05.
QString hexByte(char byte) {
    return QStringLiteral("0x%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
}

// Builds the comment without its slashes or line end, which dataRows adds. The number counts from
// 1. Sequence text goes through commentText, so no byte of it can end the comment early and spill
// into the array.
QString lineComment(const SketchLine &line, qsizetype number) {
    QString comment = QStringLiteral("line %1").arg(number);
    if (line.timed && line.durationMs != line.requestedMs)
        comment += QStringLiteral(", over %1 ms (T%2 stretched for the speeds)")
                       .arg(line.durationMs)
                       .arg(line.requestedMs);
    else if (line.timed)
        comment += QStringLiteral(", over %1 ms").arg(line.durationMs);
    // The last of the first round's steps stands for the whole timed line. The isEmpty test must
    // come first, as last() may not be called on an empty list; a timed line without such steps
    // falls through to the cases below.
    if (line.timed && !line.firstSteps.isEmpty())
        return comment + QStringLiteral(": ") + commentText(line.firstSteps.last().text);
    if (line.text.isEmpty())
        return comment + QStringLiteral(": empty, its tick passes");
    return comment + QStringLiteral(": ") + commentText(line.text);
}

// Lays out the array body, one comment and its byte rows for each sequence line. Entry k of
// lineStarts and entry k of plan.lines must describe the same line, and the starts must ascend.
// With starts 0, 20 and 21 in 30 bytes, the rows hold 16 and 4, then 1, then 9 bytes.
QString dataRows(const SketchPlan &plan, const SketchEncoding &encoding) {
    QString rows;
    for (qsizetype k = 0; k < encoding.lineStarts.size(); ++k) {
        const qsizetype start = encoding.lineStarts.at(k);
        // A record carries on to the start of the next one; the last has no successor and runs to
        // the end of the bytes.
        const qsizetype end = k + 1 < encoding.lineStarts.size() ? encoding.lineStarts.at(k + 1)
                                                                 : encoding.bytes.size();
        rows +=
            QStringLiteral("    // ") + lineComment(plan.lines.at(k), k + 1) + QLatin1Char('\n');
        for (qsizetype at = start; at < end; at += bytesPerRow) {
            QStringList bytes;
            // The smaller bound keeps a line's last row out of the next record: in a record of
            // bytes 0 to 19, the row from 16 stops before 20, not 32.
            for (qsizetype i = at; i < std::min(at + bytesPerRow, end); ++i)
                bytes << hexByte(encoding.bytes.at(i));
            // Every row ends in a comma, the very last too, which C++ accepts before a closing
            // brace.
            rows +=
                QStringLiteral("    ") + bytes.join(QStringLiteral(", ")) + QStringLiteral(",\n");
        }
    }
    return rows;
}

// The governor's figures for every channel, in flash; a channel without a speed or an
// acceleration is not governed.
QString jointTables(const SketchPlan &plan) {
    // One bit per channel, channel 0 lowest: governing channels 0 and 3 gives 1 + 8 = 9, written
    // as 0x0009.
    int governed = 0;
    QStringList speeds, accels, minimums, maximums;
    for (std::size_t c = 0; c < plan.joints.size(); ++c) {
        const SketchJoint &joint = plan.joints.at(c);
        if (joint.limited())
            governed |= 1 << c;
        // Channels that are not governed add their figures as well, so that an entry's place in
        // each table stays its channel number.
        speeds << QString::number(joint.speed);
        accels << QString::number(joint.accel);
        minimums << QString::number(joint.minimum);
        maximums << QString::number(joint.maximum);
    }
    const QString comma = QStringLiteral(", ");
    return QStringLiteral(
               "// Channels 0 to 15: which move under the governor (a bit each), their speed "
               "(us a\n"
               "// second), acceleration (us a second per second) and range.\n"
               "const uint16_t limitedChannels = 0x%1;\n"
               "const uint32_t channelSpeed[16] PROGMEM = {%2};\n"
               "const uint32_t channelAccel[16] PROGMEM = {%3};\n"
               "const uint16_t channelMinimum[16] PROGMEM = {%4};\n"
               "const uint16_t channelMaximum[16] PROGMEM = {%5};\n\n")
        .arg(QString::number(governed, 16).rightJustified(4, QLatin1Char('0')), speeds.join(comma),
             accels.join(comma), minimums.join(comma), maximums.join(comma));
}

QString header(const SketchPlan &plan, const SketchOrigin &origin) {
    const QString rounds = plan.loop ? QStringLiteral("over and over") : QStringLiteral("once");
    // All the values go into one arg() call, which fills the markers in a single pass. With
    // chained calls, a file name containing "%4" would itself be taken for a marker.
    QString text =
        QStringLiteral("// %1.ino: plays a sequence on an ORVN-16 servo board, without the PC.\n"
                       "//\n"
                       "// Sequence: %2, %3 lines, one every %4 ms, %5, at %6 baud.\n")
            .arg(origin.sketchName, commentText(origin.fileName.toUtf8(), 200),
                 QString::number(plan.lines.size()), QString::number(plan.intervalMs), rounds,
                 QString::number(plan.baud));
    // Tested apart because splitting an empty string still yields one empty entry, which would
    // print as a blank channel.
    if (origin.setup.isEmpty()) {
        text += QStringLiteral("// Channel set-up: none; positions go out as the file has them.\n");
    } else {
        text +=
            QStringLiteral("// Channel set-up applied when exported (minimum..maximum, home):\n");
        for (const QString &channel : origin.setup.split(QLatin1Char('\n')))
            text +=
                QStringLiteral("//   ") + commentText(channel.toUtf8(), 200) + QLatin1Char('\n');
    }
    if (plan.anyLimited()) {
        text += QStringLiteral(
            "// Speeds and accelerations the sketch keeps (us a second; a second per "
            "second):\n");
        // Uses the same limited() test as jointTables, so the channels listed are those whose mask
        // bit is set. A zero speed or acceleration means no limit of that kind and prints as
        // "any".
        for (std::size_t c = 0; c < plan.joints.size(); ++c) {
            const SketchJoint &joint = plan.joints.at(c);
            if (joint.limited())
                text +=
                    QStringLiteral("//   channel %1: speed %2, acceleration %3\n")
                        .arg(c)
                        .arg(joint.speed ? QString::number(joint.speed) : QStringLiteral("any"),
                             joint.accel ? QString::number(joint.accel) : QStringLiteral("any"));
        }
    }
    text += QStringLiteral(
        "// Exported by orvn16 (orvn16-play --export-sketch, or Operate > Export sketch...): it\n"
        "// sends the texts orvn16-play sends, at the same times. Export again rather than edit\n"
        "// the sequence below.\n"
        "//\n"
        "// Wiring (Arduino Uno, or any board with an ATmega328P at 16 MHz):\n"
        "//\n"
        "//      Arduino                 ORVN-16 board\n"
        "//      TX (pin 1) ----------> RX (serial in)\n"
        "//      GND -----------------  GND (a common ground)\n"
        "//                             servo power from the board's own supply\n"
        "//\n"
        "// Pin 1 is also the USB upload line: unplug the board's RX while uploading. The\n"
        "// sequence starts when the Arduino starts, so power the servo board first.\n"
        "//\n"
        "// Build: open this folder in the Arduino IDE (board \"Arduino Uno\") and upload.\n");
    return text;
}

} // namespace

// Works on bytes, not characters, so a two-byte UTF-8 letter becomes two escapes. The limit counts
// output characters.
QString commentText(const QByteArray &text, qsizetype maxLength) {
    QString shown;
    for (const char c : text) {
        // Checked before a byte is added, so text that just fills the limit gets no dots. An
        // escape is never cut in half and may overrun: begun at 59 of 60 it reaches 63, and the
        // dots make 66.
        if (shown.size() >= maxLength) {
            shown += QStringLiteral("...");
            break;
        }
        // Bytes from 0x80 up fail one of the two bounds whether char is signed (negative) or
        // unsigned (above 0x7F), so both cases escape them.
        if (c >= 0x20 && c < 0x7F && c != '\\')
            shown += QLatin1Char(c);
        else
            shown += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    return shown;
}

// Only flash grows with the sequence. 1,000 bytes come to 6,500 of flash without the governor and
// 10,800 with it. Both RAM figures are under unoRamBytes, so flash decides fits(): up to 26,756
// sequence bytes, or 22,456 when governed.
SketchSize sketchSize(const SketchEncoding &encoding) {
    // The cap keeps the additions below from overflowing an int, and a capped size is still far
    // beyond what fits() accepts.
    const int sequenceBytes = int(std::min<qsizetype>(encoding.bytes.size(), INT_MAX / 2));
    if (encoding.governed)
        return {governedFlashBytes + sequenceBytes, governedRamBytes};
    return {playerFlashBytes + sequenceBytes, playerRamBytes};
}

// The plan and the encoding must come from the same sequence: the line count and comments are
// taken from one, the bytes from the other.
QString sketchSource(const SketchPlan &plan, const SketchEncoding &encoding,
                     const SketchOrigin &origin) {
    // The order of the parts matters in C++: the includes, constants and tables are declared ahead
    // of the player's code, which comes last.
    QString text = header(plan, origin);
    text += QStringLiteral("\n#include <Arduino.h>\n#include <avr/pgmspace.h>\n\n");
    text += QStringLiteral("const uint32_t sequenceIntervalMs = %1;\n"
                           "const bool sequenceLoops = %2;\n"
                           "const uint32_t sequenceBaud = %3;\n"
                           "const uint16_t sequenceLineCount = %4;\n\n")
                .arg(plan.intervalMs)
                .arg(plan.loop ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(plan.baud)
                .arg(plan.lines.size());
    text += jointTables(plan);
    text +=
        QStringLiteral(
            "// The sequence, %1 bytes, kept in flash. A line is one record:\n"
            "//   0x00                    an empty line: its tick passes, nothing is sent\n"
            "//   0x01 bytes... 0x00      a line sent as it stands\n"
            "//   0x04 bytes... 0x00 ...  the same, less the positions for governed channels, "
            "which\n"
            "//                           follow as 0x80 + n below\n"
            "//   0x80 + n, n x 3 bytes   n commands \"#ccPpppp!\": channel, position high, low\n"
            "//   0x40 + n, mask(2), ...  n commands as the plain line of commands before had "
            "them,\n"
            "//                           but those whose mask bit is set, which follow (3 bytes)\n"
            "//   0x02 ms(2) steps        a timed line of ms milliseconds\n"
            "//   0x03 ms(2) steps steps  the same, the first round's steps, then the later ones'\n"
            "// Steps: their length in bytes (2), then each step's delay in microseconds since "
            "the\n"
            "// step before (7 bits a byte, low first, high bit on all but the last) and its text "
            "as\n"
            "// 0x01 or 0x80 + n. Two-byte numbers are low byte first.\n")
            .arg(encoding.bytes.size());
    text += QStringLiteral("const uint8_t sequence[] PROGMEM = {\n") + dataRows(plan, encoding) +
            QStringLiteral("};\n");
    // Appended as it is, with no arg() call after it, so a percent sign in the player's code is
    // left alone.
    text += QString::fromUtf8(sketchRuntime);
    return text;
}
