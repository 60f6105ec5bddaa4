// arm-pick-and-place.ino: plays a sequence on an ORVN-16 servo board, without the PC.
//
// Sequence: arm-pick-and-place.tvk, 10 lines, one every 500 ms, once, at 9600 baud.
// Channel set-up: none; positions go out as the file has them.
// Exported by orvn16 (orvn16-play --export-sketch, or Operate > Export sketch...): it
// sends the texts orvn16-play sends, at the same times. Export again rather than edit
// the sequence below.
//
// Wiring (Arduino Uno, or any board with an ATmega328P at 16 MHz):
//
//      Arduino                 ORVN-16 board
//      TX (pin 1) ----------> RX (serial in)
//      GND -----------------  GND (a common ground)
//                             servo power from the board's own supply
//
// Pin 1 is also the USB upload line: unplug the board's RX while uploading. The
// sequence starts when the Arduino starts, so power the servo board first.
//
// Build: open this folder in the Arduino IDE (board "Arduino Uno") and upload.

#include <Arduino.h>
#include <avr/pgmspace.h>

const uint32_t sequenceIntervalMs = 500;
const bool sequenceLoops = false;
const uint32_t sequenceBaud = 9600;
const uint16_t sequenceLineCount = 10;

// Channels 0 to 15: which move under the governor (a bit each), their speed (us a
// second), acceleration (us a second per second) and range.
const uint16_t limitedChannels = 0x0000;
const uint32_t channelSpeed[16] PROGMEM = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint32_t channelAccel[16] PROGMEM = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint16_t channelMinimum[16] PROGMEM = {500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 500};
const uint16_t channelMaximum[16] PROGMEM = {2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500};

// The sequence, 103 bytes, kept in flash. A line is one record:
//   0x00                    an empty line: its tick passes, nothing is sent
//   0x01 bytes... 0x00      a line sent as it stands
//   0x04 bytes... 0x00 ...  the same, less the positions for governed channels, which
//                           follow as 0x80 + n below
//   0x80 + n, n x 3 bytes   n commands "#ccPpppp!": channel, position high, low
//   0x40 + n, mask(2), ...  n commands as the plain line of commands before had them,
//                           but those whose mask bit is set, which follow (3 bytes)
//   0x02 ms(2) steps        a timed line of ms milliseconds
//   0x03 ms(2) steps steps  the same, the first round's steps, then the later ones'
// Steps: their length in bytes (2), then each step's delay in microseconds since the
// step before (7 bits a byte, low first, high bit on all but the last) and its text as
// 0x01 or 0x80 + n. Two-byte numbers are low byte first.
const uint8_t sequence[] PROGMEM = {
    // line 1: #00P1500!#01P1500!#02P1500!#03P1500!#04P1500!#05P1500!
    0x86, 0x00, 0x05, 0xdc, 0x01, 0x05, 0xdc, 0x02, 0x05, 0xdc, 0x03, 0x05, 0xdc, 0x04, 0x05, 0xdc,
    0x05, 0x05, 0xdc,
    // line 2: #00P1500!#01P1500!#02P1500!#03P1500!#04P1500!#05P1000!
    0x46, 0x20, 0x00, 0x05, 0x03, 0xe8,
    // line 3: #00P1500!#01P1200!#02P1900!#03P1300!#04P1500!#05P1000!
    0x46, 0x0e, 0x00, 0x01, 0x04, 0xb0, 0x02, 0x07, 0x6c, 0x03, 0x05, 0x14,
    // line 4: #00P1500!#01P1200!#02P1900!#03P1300!#04P1500!#05P1800!
    0x46, 0x20, 0x00, 0x05, 0x07, 0x08,
    // line 5: #00P1500!#01P1600!#02P1500!#03P1500!#04P1500!#05P1800!
    0x46, 0x0e, 0x00, 0x01, 0x06, 0x40, 0x02, 0x05, 0xdc, 0x03, 0x05, 0xdc,
    // line 6: #00P2100!#01P1600!#02P1500!#03P1500!#04P1500!#05P1800!
    0x46, 0x01, 0x00, 0x00, 0x08, 0x34,
    // line 7: #00P2100!#01P1200!#02P1900!#03P1300!#04P1500!#05P1800!
    0x46, 0x0e, 0x00, 0x01, 0x04, 0xb0, 0x02, 0x07, 0x6c, 0x03, 0x05, 0x14,
    // line 8: #00P2100!#01P1200!#02P1900!#03P1300!#04P1500!#05P1000!
    0x46, 0x20, 0x00, 0x05, 0x03, 0xe8,
    // line 9: #00P2100!#01P1600!#02P1500!#03P1500!#04P1500!#05P1000!
    0x46, 0x0e, 0x00, 0x01, 0x06, 0x40, 0x02, 0x05, 0xdc, 0x03, 0x05, 0xdc,
    // line 10: #00P1500!#01P1500!#02P1500!#03P1500!#04P1500!#05P1500!
    0x46, 0x23, 0x00, 0x00, 0x05, 0xdc, 0x01, 0x05, 0xdc, 0x05, 0x05, 0xdc,
};

// ---- The player ----------------------------------------------------------------------------
// It follows orvn16-play's runner: a line every interval on an absolute schedule (a late line
// never shifts the ones after it); a line waits while the one before it is still leaving the
// serial buffer, and ticks that pass meanwhile are not made up; a timed line sends its steps at
// their times and the next line goes out when its duration is over, the schedule then starting
// again from that line. A step that comes due while the wire is still busy waits, merged with
// the later ones (each channel's newest position), so a slow wire never stretches a move.
//
// A channel with a speed or an acceleration moves under the governor below: once its position
// is known (its first position goes out as it stands), a position for it becomes its target,
// and whenever the wire is free the governor sends it on, never more than its speed x the time
// since its last step (counted as one wire frame at least and 20 ms at most, so a pause buys no
// catch-up), never changing its speed by more than its acceleration x that time, slowing down
// in time to stop on a line's position.

const uint8_t recordEmpty = 0x00;
const uint8_t recordText = 0x01;
const uint8_t recordTimedSame = 0x02;
const uint8_t recordTimedTwice = 0x03;
const uint8_t recordTextAndTargets = 0x04;
const uint8_t recordPacked = 0x80;
const uint8_t recordChanged = 0x40;
const uint8_t rememberedCommands = 16;
const uint8_t channels = 16;

uint16_t nextRecord = 0;     // where the next line's record starts in the sequence
uint16_t nextLine = 0;       // the next line's number, from 0
bool laterRound = false;     // the first round is over
bool ticking = false;        // the schedule runs
uint64_t nextTickUs = 0;     // when the schedule's next tick is due
bool owed = false;           // a tick came while a line could not go yet
bool owedToMove = false;     // ... because a timed line was moving
bool moving = false;
bool endAfterMove = false;   // the last line is timed and the sequence does not loop
uint16_t stepAt = 0;         // the next step in the moving line's block
uint16_t stepsEnd = 0;
uint64_t stepDueUs = 0;
uint64_t moveEndUs = 0;
uint64_t poseDueUs = 0;      // when the moving line's exact pose is due
uint8_t lastCommands[rememberedCommands][3]; // the last plain line of commands, packed

// The due steps' commands not on the wire yet: each channel's newest, in the order first named.
uint16_t pendingPosition[channels];
uint8_t pendingOrder[channels];
uint8_t pendingCount = 0;

const uint64_t intervalUs = uint64_t(sequenceIntervalMs) * 1000;
const uint32_t byteUs = (10000000UL + sequenceBaud - 1) / sequenceBaud;
const uint32_t frameUs = 9 * byteUs; // one command on the wire
const uint32_t longestStepUs = 20000;                // one servo frame

struct Joint {
    bool known;         // a position went out to it
    bool moving;        // not on its target yet
    bool stops;         // it comes to rest on the target (not a timed line's in-between)
    uint16_t target;
    uint16_t goal;      // where a timed line's in-betweens lead it: it slows down for it there
    uint16_t sent;      // the position that left last
    float position;     // where the governor has it, fractions kept
    float velocity;     // µs per second
    uint32_t steppedUs; // when its last step left, or would have (the clock's low 32 bits)
};
Joint joints[channels];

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

bool wireUsed = false; // something was written: the UART's transmit-complete flag counts

// True when the last byte written is off the wire too: a governed step's time is then when it
// starts on the wire.
bool wireIdle() {
    return serialIdle() && (!wireUsed || bit_is_set(UCSR0A, TXC0));
}

void writeDigits(uint16_t value, uint8_t count) {
    char digits[4];
    for (uint8_t i = count; i > 0; --i) {
        digits[i - 1] = char('0' + value % 10);
        value /= 10;
    }
    Serial.write(reinterpret_cast<const uint8_t *>(digits), count);
}

bool frameOpen = false; // the bytes written last leave a frame open: a "#" without its "!"

void writeCommand(uint8_t channel, uint16_t position) {
    wireUsed = true;
    frameOpen = false;
    Serial.write('#');
    writeDigits(channel, 2);
    Serial.write('P');
    writeDigits(position, 4);
    Serial.write('!');
}

bool governed(uint8_t channel) {
    return channel < channels && (limitedChannels >> channel & 1) != 0;
}

void addPending(uint8_t channel, uint16_t position) {
    if (channel >= channels) {
        writeCommand(channel, position); // no such channel on the board: nothing to merge
        return;
    }
    bool named = false;
    for (uint8_t i = 0; i < pendingCount; ++i)
        named = named || pendingOrder[i] == channel;
    if (!named)
        pendingOrder[pendingCount++] = channel;
    pendingPosition[channel] = position;
}

void writePending() {
    for (uint8_t i = 0; i < pendingCount; ++i)
        writeCommand(pendingOrder[i], pendingPosition[pendingOrder[i]]);
    pendingCount = 0;
}

// Writes the text record's bytes from `at` to its NUL and moves past them.
void writeText(uint16_t &at) {
    for (uint8_t c = readByte(at); c != 0; c = readByte(at)) {
        wireUsed = true;
        Serial.write(c);
        if (c == '#')
            frameOpen = true;
        else if (c == '!')
            frameOpen = false;
    }
}

// A position command: a governed channel whose position is known takes it as its target;
// anything else goes out as it stands, at once or, in a step, with the due steps. A target
// taken from a line of commands still ends a frame left open before it, as its "#" would have
// (a text's own targets have an empty frame in their place already).
void command(const uint8_t packed[3], bool inStep, bool stops, uint32_t now, bool inText) {
    const uint8_t channel = packed[0];
    const uint16_t position = uint16_t(packed[1]) << 8 | packed[2];
    if (governed(channel)) {
        Joint &joint = joints[channel];
        if (joint.known) {
            // A joint that stood on its target for a frame has come to rest there.
            if (!joint.moving && int32_t(now - joint.steppedUs) >= int32_t(2 * frameUs))
                joint.velocity = 0;
            joint.target = position;
            joint.stops = stops;
            joint.moving = joint.position != float(position);
            if (frameOpen && !inText) {
                wireUsed = true;
                Serial.write(reinterpret_cast<const uint8_t *>("#!"), 2);
                frameOpen = false;
            }
            return;
        }
        joint.known = true;
        joint.target = joint.sent = position;
        joint.position = position;
        joint.velocity = 0;
        joint.steppedUs = now;
        joint.moving = false;
    }
    if (inStep)
        addPending(channel, position);
    else
        writeCommand(channel, position);
}

// The joint's next position under its limits, `elapsed` microseconds after its last.
void stepJoint(uint8_t channel, uint32_t elapsed) {
    Joint &joint = joints[channel];
    // 2 % short, for the clocks of the Arduino and of the board, which may differ.
    const float dt = float(elapsed > longestStepUs ? longestStepUs : elapsed) * 0.98e-6f;
    const float speed = float(pgm_read_dword(channelSpeed + channel));
    const float accel = float(pgm_read_dword(channelAccel + channel));
    const float distance = float(joint.target) - joint.position;
    float cap = speed > 0 ? speed : INFINITY;
    if (accel > 0) {
        // No faster than it can still stop where it comes to rest, slowing by accel x dt a step.
        const float rest = float(joint.stops ? joint.target : joint.goal) - joint.position;
        const float slowing = accel * dt;
        const float brake = slowing * (sqrtf(0.25f + 2 * fabsf(rest) / (slowing * dt)) - 0.5f);
        if (brake < cap && (rest > 0) == (distance > 0))
            cap = brake;
    }
    float velocity = distance / dt; // there in one step
    bool arrives = true;
    if (velocity > cap || velocity < -cap) {
        velocity = velocity > 0 ? cap : -cap;
        arrives = false;
    }
    if (accel > 0) {
        const float change = accel * dt;
        if (velocity > joint.velocity + change || velocity < joint.velocity - change) {
            velocity = velocity > joint.velocity ? joint.velocity + change : joint.velocity - change;
            arrives = false;
        }
    }
    joint.velocity = velocity;
    joint.position = arrives ? float(joint.target) : joint.position + velocity * dt;
    const float lowest = pgm_read_word(channelMinimum + channel);
    const float highest = pgm_read_word(channelMaximum + channel);
    if (joint.position < lowest)
        joint.position = lowest;
    if (joint.position > highest)
        joint.position = highest;
    joint.moving = joint.position != float(joint.target);
}

// When the next line or the moving line's exact pose must have the wire: a governor text must
// not hold it up. (An in-between that comes due meanwhile waits, merged with the later ones.)
uint64_t nextDueUs() {
    if (moving)
        return stepAt < stepsEnd ? poseDueUs : moveEndUs;
    return ticking ? nextTickUs : ~uint64_t(0);
}

// Sends the moving governed channels on when the wire is free, each a frame after its last
// step, as many as the serial buffer takes without waiting (the next in turn first) and as
// leave the wire before the next line is due. A step's time is when the wire was
// free for it: on a wire slower than the baud rate the steps only come further apart.
uint8_t nextJoint = 0; // whose turn is first
void govern(uint64_t now) {
    if (limitedChannels == 0 || !wireIdle())
        return;
    const uint32_t now32 = uint32_t(now);
    uint8_t due = 0;
    for (uint8_t c = 0; c < channels; ++c)
        if (governed(c) && joints[c].moving && now32 - joints[c].steppedUs >= frameUs)
            ++due;
    const uint8_t room = (SERIAL_TX_BUFFER_SIZE - 1) / 9;
    if (due > room)
        due = room;
    // Only as many as leave the wire before the next line is due; the others go after it.
    const uint64_t until = nextDueUs();
    if (due == 0 || now + frameUs > until)
        return;
    if (uint64_t(due) * frameUs > until - now)
        due = uint8_t((until - now) / frameUs);
    uint32_t leaves = now32;
    for (uint8_t i = 0; i < channels && due > 0; ++i) {
        const uint8_t c = (nextJoint + i) % channels;
        Joint &joint = joints[c];
        if (!governed(c) || !joint.moving || now32 - joint.steppedUs < frameUs)
            continue;
        --due;
        nextJoint = (c + 1) % channels;
        stepJoint(c, leaves - joint.steppedUs);
        joint.steppedUs = leaves;
        const uint16_t position = uint16_t(joint.position + 0.5f);
        if (position != joint.sent) {
            joint.sent = position;
            writeCommand(c, position);
            leaves += frameUs;
        }
    }
}

// Sends the text record at `at` and moves past it; a plain line's commands are kept for the
// line after it. A step's commands wait for the wire with the other due steps'.
void sendText(uint16_t &at, bool plainLine, bool stops, uint64_t now) {
    const uint8_t kind = readByte(at);
    if (kind == recordTextAndTargets) {
        writePending();
        writeText(at);
        // The governed channels' positions, not kept for the line after.
        const uint8_t count = readByte(at) & 0x7F;
        for (uint8_t i = 0; i < count; ++i) {
            uint8_t packed[3];
            for (uint8_t b = 0; b < 3; ++b)
                packed[b] = readByte(at);
            command(packed, !plainLine, stops, uint32_t(now), true);
        }
    } else if (kind & recordPacked) {
        const uint8_t count = kind & 0x7F;
        for (uint8_t i = 0; i < count; ++i) {
            uint8_t packed[3];
            for (uint8_t b = 0; b < 3; ++b)
                packed[b] = readByte(at);
            command(packed, !plainLine, stops, uint32_t(now), false);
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
            command(lastCommands[i], false, true, uint32_t(now), false);
        }
    } else if (kind == recordText) {
        writePending(); // a text keeps its place among the commands
        writeText(at);
    }
}

// Moves past the text record at `at`.
void skipText(uint16_t &at) {
    const uint8_t kind = readByte(at);
    if (kind == recordText || kind == recordTextAndTargets)
        while (readByte(at) != 0) {
        }
    if (kind == recordTextAndTargets)
        at += 3 * (readByte(at) & 0x7F);
    else if (kind & recordPacked)
        at += 3 * (kind & 0x7F);
}

// When the last step of a block (the exact pose) is due, its first due at `firstDueUs`; each
// governed channel in the pose takes its position there as the goal its in-betweens lead to.
uint64_t poseDue(uint16_t at, uint16_t end, uint64_t firstDueUs) {
    uint64_t due = firstDueUs;
    uint16_t pose = at;
    for (skipText(at); at < end; skipText(at)) {
        due += readCount(at);
        pose = at;
    }
    uint8_t kind = readByte(pose);
    if (kind == recordTextAndTargets) {
        while (readByte(pose) != 0) {
        }
        kind = readByte(pose);
    }
    if (kind & recordPacked) {
        for (uint8_t i = 0; i < (kind & 0x7F); ++i) {
            const uint8_t channel = readByte(pose);
            const uint16_t position = uint16_t(readByte(pose)) << 8 | readByte(pose);
            if (governed(channel))
                joints[channel].goal = position;
        }
    }
    return due;
}

// Takes the steps of the moving line that are due; they go out when the wire is free.
void sendDueSteps(uint64_t now) {
    while (stepAt < stepsEnd && now >= stepDueUs) {
        sendText(stepAt, false, false, now);
        if (stepAt < stepsEnd)
            stepDueUs += readCount(stepAt);
        else
            for (uint8_t c = 0; c < channels; ++c)
                joints[c].stops = true; // the exact pose: every channel comes to rest there
    }
    // An in-between that would still hold the wire when the exact pose is due waits: the pose
    // takes its place.
    if (pendingCount > 0 && serialIdle() &&
        (stepAt >= stepsEnd || now + uint64_t(pendingCount) * frameUs <= poseDueUs + 500))
        writePending();
}

void restartGrid(uint64_t now) {
    nextTickUs = now + intervalUs;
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
        poseDueUs = poseDue(stepAt, stepsEnd, stepDueUs);
        sendDueSteps(now);
    } else if (kind == recordEmpty) {
        ++at;
    } else {
        sendText(at, true, true, now);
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
            writePending(); // the exact pose goes before the next line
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
    if (ticking && now >= nextTickUs) {
        // A tick a whole interval late or more is followed at once by the latest one due.
        const uint64_t behind = (now - nextTickUs) / intervalUs;
        nextTickUs += (behind > 1 ? behind : 1) * intervalUs;
        tick(now);
    }
    govern(clockUs()); // what came before may have taken a while (a move's start reads its steps)
}
