// Exported sketches on a simulated Arduino Uno: built with avr-gcc and the Arduino core, run in
// simavr, their serial texts read back with their times.
#pragma once

#include "SketchPlan.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace rig {

struct Run {
    int exitCode = -1; // -1: did not start, crashed or hung
    QByteArray out;
    QByteArray err;
};
Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 120000);

// The core.a the fixture built (ARDUINO_CORE); empty when it is missing.
QString arduinoCore();
// Builds `ino` into `elf`; empty on success, else the compiler's words.
QString buildSketch(const QString &ino, const QString &elf);

struct AvrSize {
    int flashBytes = -1; // .text + .data
    int ramBytes = -1;   // .data + .bss
};
AvrSize avrSize(const QString &elf);

struct UartText {
    qint64 atUs = 0;
    QByteArray text;
};
// How the simulator runs the firmware, beyond the defaults.
struct SimulateOptions {
    bool slowUart = false;               // simavr's own UART, 10 % slower than the baud rate
    std::optional<quint32> clockStartUs; // where micros() starts
};
// Runs the firmware for `untilUs` of simulated time.
QList<UartText> simulate(const QString &elf, qint64 untilUs, QString *error = nullptr,
                         const SimulateOptions &options = {});

// The bytes of all the texts, in order.
QByteArray joined(const QList<UartText> &texts);

// When each event's text started on the wire, for the events whose text begins with '#'
// (every command starts a text there); -1 for the others and for those the texts do not reach.
// Empty when the wire's bytes are not the events' bytes in order (up to where the wire ends).
QList<qint64> eventTimes(const QList<SketchEvent> &events, const QList<UartText> &texts);

} // namespace rig
