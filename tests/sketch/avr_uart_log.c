/* avr_uart_log: runs an ATmega328P firmware at 16 MHz in simavr and prints each text its UART 0
 * sends, with the simulated time it started, one a line:
 *     <microseconds>\t<text>
 * A text starts at every '#' (as the board reads commands) and after the line has been idle for
 * longer than --gap-us. Bytes outside printable ASCII, and the backslash, are written \xHH.
 *
 * Usage: avr_uart_log [--until-us N] [--gap-us N] [--slow-uart] [--clock-start-us N] FIRMWARE.elf
 * Stops after N microseconds of simulated time (default 10 s), or when the firmware stops.
 *
 * simavr 1.6 times a UART frame as one bit longer than it is (11 bit times for 8N1), which would
 * make the simulated wire 10 % slower than a real one; the frame time is set right from the
 * UART's own registers, unless --slow-uart keeps simavr's (a wire slower than the sketch's
 * baud rate).
 *
 * --clock-start-us N starts the Arduino core's micros() at N (modulo 2^32, in steps of 1024 us):
 * the core's timer overflow count is preset when main() is entered, so a sketch can be run across
 * the clock's wrap. */
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { cpuFrequency = 16000000, maxText = 4096 };

struct uartLog {
    avr_t *avr;
    uint64_t gapUs;
    uint64_t startUs;
    uint64_t lastByteUs;
    size_t length;
    unsigned char text[maxText];
};

static uint64_t simulatedUs(const avr_t *avr) {
    return avr->cycle / (cpuFrequency / 1000000);
}

static void flushText(struct uartLog *log) {
    if (log->length == 0)
        return;
    printf("%llu\t", (unsigned long long)log->startUs);
    for (size_t i = 0; i < log->length; ++i) {
        const unsigned char c = log->text[i];
        if (c >= 0x20 && c < 0x7f && c != '\\')
            putchar(c);
        else
            printf("\\x%02x", c);
    }
    putchar('\n');
    log->length = 0;
}

static void byteSent(struct avr_irq_t *irq, uint32_t value, void *param) {
    (void)irq;
    struct uartLog *log = param;
    const uint64_t now = simulatedUs(log->avr);
    const unsigned char c = (unsigned char)value;
    if (log->length > 0 &&
        (c == '#' || now - log->lastByteUs > log->gapUs || log->length == maxText))
        flushText(log);
    if (log->length == 0)
        log->startUs = now;
    log->text[log->length++] = c;
    log->lastByteUs = now;
}

/* The first UART of the firmware: simavr's peripherals are a list, each starting with its
 * avr_io_t. */
static avr_uart_t *firstUart(avr_t *avr) {
    for (avr_io_t *io = avr->io_port; io; io = io->next)
        if (io->kind && strcmp(io->kind, "uart") == 0 && ((avr_uart_t *)io)->name == '0')
            return (avr_uart_t *)io;
    return NULL;
}

/* One frame's cycles as the ATmega328P's UART 0 sends it: start bit, data bits, parity bit,
 * stop bits, each (U2X0 ? 8 : 16) * (UBRR0 + 1) cycles. */
static avr_cycle_count_t frameCycles(const avr_t *avr) {
    enum { UBRR0L = 0xc4, UBRR0H = 0xc5, UCSR0A = 0xc0, UCSR0C = 0xc2 };
    const unsigned ubrr = (avr->data[UBRR0H] & 0x0f) << 8 | avr->data[UBRR0L];
    const unsigned ucsrc = avr->data[UCSR0C];
    const unsigned dataBits = 5 + ((ucsrc >> 1) & 3);
    const unsigned parityBits = (ucsrc >> 4) & 3 ? 1 : 0;
    const unsigned stopBits = ucsrc & 0x08 ? 2 : 1;
    const unsigned cyclesPerBit = (avr->data[UCSR0A] & 0x02 ? 8 : 16) * (ubrr + 1);
    return (avr_cycle_count_t)cyclesPerBit * (1 + dataBits + parityBits + stopBits);
}

static int usage(void) {
    fputs("usage: avr_uart_log [--until-us N] [--gap-us N] [--slow-uart] [--clock-start-us N] "
          "FIRMWARE.elf\n",
          stderr);
    return 2;
}

/* The address of a symbol of the firmware; 0 when it has none of that name. */
static uint32_t symbolAddress(const elf_firmware_t *firmware, const char *name) {
    for (uint32_t i = 0; i < firmware->symbolcount; ++i)
        if (strcmp(firmware->symbol[i]->symbol, name) == 0)
            return firmware->symbol[i]->addr;
    return 0;
}

/* Runs to main() and presets the core's timer0_overflow_count: micros() is
 * ((overflows << 8) + TCNT0) * 4 at 16 MHz. */
static int presetClock(avr_t *avr, const elf_firmware_t *firmware, uint64_t startUs) {
    const uint32_t mainAt = symbolAddress(firmware, "main");
    const uint32_t countAt = symbolAddress(firmware, "timer0_overflow_count");
    if (mainAt == 0 || countAt < 0x800000) {
        fputs("avr_uart_log: no main or timer0_overflow_count in the firmware\n", stderr);
        return 1;
    }
    while (avr->pc != mainAt) {
        const int state = avr_run(avr);
        if (state == cpu_Done || state == cpu_Crashed)
            return 1;
    }
    const uint32_t overflows = (uint32_t)((startUs & 0xffffffffu) / 1024);
    for (int b = 0; b < 4; ++b)
        avr->data[countAt - 0x800000 + b] = (uint8_t)(overflows >> (8 * b));
    return 0;
}

int main(int argc, char *argv[]) {
    uint64_t untilUs = 10000000;
    uint64_t gapUs = 1500;
    int slowUart = 0;
    int presetStart = 0;
    uint64_t clockStartUs = 0;
    const char *firmwarePath = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--until-us") == 0 && i + 1 < argc)
            untilUs = strtoull(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--gap-us") == 0 && i + 1 < argc)
            gapUs = strtoull(argv[++i], NULL, 10);
        else if (strcmp(argv[i], "--slow-uart") == 0)
            slowUart = 1;
        else if (strcmp(argv[i], "--clock-start-us") == 0 && i + 1 < argc) {
            presetStart = 1;
            clockStartUs = strtoull(argv[++i], NULL, 10);
        } else if (argv[i][0] != '-' && !firmwarePath)
            firmwarePath = argv[i];
        else
            return usage();
    }
    if (!firmwarePath)
        return usage();

    elf_firmware_t firmware;
    memset(&firmware, 0, sizeof firmware);
    if (elf_read_firmware(firmwarePath, &firmware) != 0) {
        fprintf(stderr, "avr_uart_log: cannot read %s\n", firmwarePath);
        return 1;
    }
    avr_t *avr = avr_make_mcu_by_name("atmega328p");
    if (!avr) {
        fputs("avr_uart_log: simavr knows no atmega328p\n", stderr);
        return 1;
    }
    avr_init(avr);
    avr->log = LOG_ERROR;
    avr_load_firmware(avr, &firmware);
    avr->frequency = cpuFrequency;

    /* The bytes come to us alone, not printed on the console as well. */
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~AVR_UART_FLAG_STDIO;
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);

    static struct uartLog log;
    log.avr = avr;
    log.gapUs = gapUs;
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            byteSent, &log);

    const uint64_t untilCycle = untilUs * (cpuFrequency / 1000000);
    int state = cpu_Running;
    avr_uart_t *uart = firstUart(avr);
    if (!uart) {
        fputs("avr_uart_log: no UART 0 in simavr's atmega328p\n", stderr);
        return 1;
    }
    if (presetStart && presetClock(avr, &firmware, clockStartUs) != 0)
        return 1;
    unsigned long steps = 0;
    while (avr->cycle < untilCycle && state != cpu_Done && state != cpu_Crashed) {
        state = avr_run(avr);
        /* Checked often enough to be right before the first byte after Serial.begin(). */
        if (!slowUart && (++steps & 63) == 0 && uart->cycles_per_byte != 0)
            uart->cycles_per_byte = frameCycles(avr);
    }
    flushText(&log);
    if (state == cpu_Crashed) {
        fputs("avr_uart_log: the firmware crashed\n", stderr);
        return 1;
    }
    return 0;
}
