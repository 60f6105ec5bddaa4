// The sketch's player, as it appears in every exported sketch after the sequence.
#include "SketchRuntime.h"

// This text is pasted after the sequence and uses the names sketchSource() defines there:
// sequence, sequenceIntervalMs, sequenceLoops, sequenceBaud and sequenceLineCount. Change them in
// both places, and the record kinds together with the encoder. setup() sends the first line;
// loop() then sends due steps, ends moves, sends an owed line and last looks for a tick.
// sendText() must test the 0x80 bit before 0x40: 70 packed commands give 0xC6, which has both. At
// 500 ms, a loop() pass 1700 ms after gridStart with gridIndex 1 sets the index to 3, so the tick
// due at 1500 ms follows at once.
const char *const sketchRuntime = R"sketch(
// ---- The player ----------------------------------------------------------------------------
// It follows orvn16-play's runner: a line every interval on an absolute schedule (a late line
// never shifts the ones after it); a line waits while the one before it is still leaving the
// serial buffer, and ticks that pass meanwhile are not made up; a timed line sends its steps at
// their times and the next line goes out when its duration is over, the schedule then starting
// again from that line.

const uint8_t recordEmpty = 0x00;
const uint8_t recordText = 0x01;
const uint8_t recordTimedSame = 0x02;
const uint8_t recordTimedTwice = 0x03;
const uint8_t recordPacked = 0x80;
const uint8_t recordChanged = 0x40;
const uint8_t rememberedCommands = 16;

uint16_t nextRecord = 0;     // where the next line's record starts in the sequence
uint16_t nextLine = 0;       // the next line's number, from 0
bool laterRound = false;     // the first round is over
bool ticking = false;        // the schedule runs
uint64_t gridStart = 0;      // the schedule: tick k is due at gridStart + k * interval
uint32_t gridIndex = 1;
bool owed = false;           // a tick came while a line could not go yet
bool owedToMove = false;     // ... because a timed line was moving
bool moving = false;
bool endAfterMove = false;   // the last line is timed and the sequence does not loop
uint16_t stepAt = 0;         // the next step in the moving line's block
uint16_t stepsEnd = 0;
uint64_t stepDueUs = 0;
uint64_t moveEndUs = 0;
uint8_t lastCommands[rememberedCommands][3]; // the last plain line of commands, packed

const uint64_t intervalUs = uint64_t(sequenceIntervalMs) * 1000;

// micros() widened to 64 bits; called far more often than every 71 minutes it wraps.
uint64_t clockUs() {
    static uint32_t last = 0;
    static uint64_t high = 0;
    const uint32_t now = micros();
    if (now < last)
        high += 0x100000000ULL;
    last = now;
    return high + now;
}

uint8_t readByte(uint16_t &at) {
    return pgm_read_byte(sequence + at++);
}

uint16_t readWord(uint16_t &at) {
    const uint16_t low = readByte(at);
    return low | uint16_t(readByte(at)) << 8;
}

uint32_t readCount(uint16_t &at) {
    uint32_t value = 0;
    for (uint8_t shift = 0;; shift += 7) {
        const uint8_t b = readByte(at);
        value |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return value;
    }
}

// True when everything written so far has left the buffer for the wire.
bool serialIdle() {
    return Serial.availableForWrite() >= SERIAL_TX_BUFFER_SIZE - 1;
}

void writeDigits(uint16_t value, uint8_t count) {
    char digits[4];
    for (uint8_t i = count; i > 0; --i) {
        digits[i - 1] = char('0' + value % 10);
        value /= 10;
    }
    Serial.write(reinterpret_cast<const uint8_t *>(digits), count);
}

void writeCommand(const uint8_t packed[3]) {
    Serial.write('#');
    writeDigits(packed[0], 2);
    Serial.write('P');
    writeDigits(uint16_t(packed[1]) << 8 | packed[2], 4);
    Serial.write('!');
}

// Sends the text record at `at` and moves past it; a plain line's commands are kept for the
// line after it.
void sendText(uint16_t &at, bool plainLine) {
    const uint8_t kind = readByte(at);
    if (kind & recordPacked) {
        const uint8_t count = kind & 0x7F;
        for (uint8_t i = 0; i < count; ++i) {
            uint8_t packed[3];
            for (uint8_t b = 0; b < 3; ++b)
                packed[b] = readByte(at);
            writeCommand(packed);
            if (plainLine && count <= rememberedCommands)
                memcpy(lastCommands[i], packed, 3);
        }
    } else if (kind & recordChanged) {
        const uint8_t count = kind & 0x3F;
        const uint16_t changed = readWord(at);
        for (uint8_t i = 0; i < count; ++i) {
            if (changed & (1U << i))
                for (uint8_t b = 0; b < 3; ++b)
                    lastCommands[i][b] = readByte(at);
            writeCommand(lastCommands[i]);
        }
    } else if (kind == recordText) {
        for (uint8_t c = readByte(at); c != 0; c = readByte(at))
            Serial.write(c);
    }
}

// Sends the steps of the moving line that are due.
void sendDueSteps(uint64_t now) {
    while (stepAt < stepsEnd && now >= stepDueUs) {
        sendText(stepAt, false);
        if (stepAt < stepsEnd)
            stepDueUs += readCount(stepAt);
    }
}

void restartGrid(uint64_t now) {
    gridStart = now;
    gridIndex = 1;
}

// Sends line `nextLine` and moves on to the line after it.
void sendNextLine(uint64_t now) {
    const bool afterMove = owedToMove;
    owed = false;
    owedToMove = false;
    uint16_t at = nextRecord;
    const uint8_t kind = pgm_read_byte(sequence + at);
    if (kind == recordTimedSame || kind == recordTimedTwice) {
        ++at;
        moveEndUs = now + uint64_t(readWord(at)) * 1000;
        uint16_t length = readWord(at);
        if (kind == recordTimedTwice && laterRound) {
            at += length; // the first round's block
            length = readWord(at);
        }
        stepAt = at;
        stepsEnd = at + length;
        at += length;
        if (kind == recordTimedTwice && !laterRound)
            at += 2 + (pgm_read_byte(sequence + at) | pgm_read_byte(sequence + at + 1) << 8);
        moving = true;
        stepDueUs = now + readCount(stepAt);
        sendDueSteps(now);
    } else if (kind == recordEmpty) {
        ++at;
    } else {
        sendText(at, true);
    }
    nextRecord = at;
    bool ended = false;
    if (++nextLine == sequenceLineCount) {
        nextLine = 0;
        nextRecord = 0;
        laterRound = true;
        ended = !sequenceLoops;
    }
    if (ended) {
        ticking = false;
        endAfterMove = moving;
    } else if (afterMove) {
        restartGrid(now); // the interval counts from this line, not from the tick it waited for
    }
}

// One tick of the schedule.
void tick(uint64_t now) {
    if (moving) {
        owed = true;
        owedToMove = true;
    } else if (!serialIdle()) {
        owed = true;
    } else {
        sendNextLine(now);
    }
}

void setup() {
    Serial.begin(sequenceBaud);
    const uint64_t now = clockUs();
    restartGrid(now);
    ticking = true;
    sendNextLine(now);
}

void loop() {
    const uint64_t now = clockUs();
    if (moving) {
        sendDueSteps(now);
        if (stepAt >= stepsEnd && now >= moveEndUs) {
            moving = false;
            if (endAfterMove) {
                endAfterMove = false; // the sequence is over
            } else if (ticking) {
                // A timed line lasts its own time: the next line goes now, tick or no tick.
                owedToMove = true;
                sendNextLine(now);
            }
        }
    }
    if (owed && !moving && serialIdle())
        sendNextLine(now);
    if (ticking && now >= gridStart + gridIndex * intervalUs) {
        // A tick a whole interval late or more is followed at once by the latest one due.
        const uint32_t latest = uint32_t((now - gridStart) / intervalUs);
        gridIndex = latest > gridIndex + 1 ? latest : gridIndex + 1;
        tick(now);
    }
}
)sketch";
