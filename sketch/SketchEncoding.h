// The sequence as the sketch stores it in flash: one record per line, position commands packed
// in three bytes each, everything else as its bytes.
//
//   0x00                      an empty line: its tick passes, nothing is sent
//   0x01 bytes... 0x00        a line sent as it stands
//   0x04 bytes... 0x00 0x80+n a line sent as it stands but for the n positions for channels
//        n x 3 bytes          with a speed or an acceleration, which follow packed as targets
//   0x80 + n, n x 3 bytes     n position commands "#ccPpppp!": channel, position high, low
//   0x40 + n, mask(2), ...    n (1 to 16) commands as the plain line of commands before it
//                             had them, but for those whose bit in the mask is set, which
//                             follow as 3 bytes each
//   0x02 ms(2) block          a timed line of ms milliseconds, the same steps every round
//   0x03 ms(2) block block    a timed line: the first round's steps, then the later rounds'
//
// A block is its length in bytes (2) and its steps, each the microseconds since the step before
// (the first: since the line's start; 7 bits a byte, low first, high bit set on all but the
// last) followed by the step's text as 0x01 or 0x80 + n above. Numbers of two bytes are low
// byte first.
#pragma once

#include "SketchPlan.h"

struct SketchEncoding {
    QByteArray bytes;
    QList<qsizetype> lineStarts; // where each line's record starts in `bytes`
    bool governed = false;       // some channel has a speed or an acceleration
};

SketchEncoding encodeSketch(const SketchPlan &plan);
