// The text of an exported sketch: what it plays and how to wire it, the sequence in flash, and
// the player.
#pragma once

#include "SketchEncoding.h"

#include <QString>

// What the header comment says about where the sequence came from.
struct SketchOrigin {
    QString sketchName; // the folder's name, as the .ino file is named
    QString fileName;   // the sequence file, or what the window calls its list
    QString setup;      // the channel set-up applied, one channel per entry; empty: none
};

// An Arduino Uno (ATmega328P): the flash left by its boot loader, and the static RAM a sketch
// may take and still leave its stack room.
inline constexpr int unoFlashBytes = 32256;
inline constexpr int unoRamBytes = 1536;

struct SketchSize {
    int flashBytes = 0;
    int ramBytes = 0;
    bool fits() const { return flashBytes <= unoFlashBytes && ramBytes <= unoRamBytes; }
};

// What the built sketch takes on an ATmega328P with the Arduino AVR core: the player and the
// core (measured with avr-gcc, rounded up) plus the sequence, which stays in flash.
SketchSize sketchSize(const SketchEncoding &encoding);

QString sketchSource(const SketchPlan &plan, const SketchEncoding &encoding,
                     const SketchOrigin &origin);

// Text for a comment line: printable ASCII as it is, anything else (and the backslash, which
// would join the next line to the comment) as \xHH; cut to `maxLength` with "...".
QString commentText(const QByteArray &text, qsizetype maxLength = 60);
