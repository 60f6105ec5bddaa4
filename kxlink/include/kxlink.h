/*
 * kxlink.h - C interface of the ORVN-16 servo board link library.
 *
 * The library opens one serial port at a time, checks that an ORVN-16
 * board answers on it and hands command texts to the board. The board
 * protocol is described in the section "Board protocol" of the README.
 */
#ifndef KXLINK_H
#define KXLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @defgroup kxlink kxlink: ORVN-16 board link
 *
 * @section kx_ports Port numbers
 *
 * Port numbers run from 1 to 255; anything else is refused with
 * ::KX_ERR_PORT. A port number names a device as follows:
 *
 * - An environment variable `KXLINK_COM<n>` (decimal, no leading zeros,
 *   for example `KXLINK_COM3=/dev/pts/4`) overrides the device of port n.
 *   It is read at every kx_init(). An empty value means "no device on this
 *   port": kx_init() then fails with ::KX_ERR_NO_DEVICE without touching
 *   any device.
 * - Otherwise, on Windows, port n is `\\.\COMn`.
 * - Otherwise, elsewhere, ports 1 to 20 follow this table, so that a scan
 *   of ports 1 to 20 finds a USB serial board; ports 21 to 255 have no
 *   device unless overridden:
 *
 *   | ports    | devices                          |
 *   |----------|----------------------------------|
 *   | 1 to 4   | /dev/ttyUSB0 to /dev/ttyUSB3     |
 *   | 5 to 8   | /dev/ttyACM0 to /dev/ttyACM3     |
 *   | 9 to 12  | /dev/ttyS0 to /dev/ttyS3         |
 *   | 13 to 16 | /dev/ttyUSB4 to /dev/ttyUSB7     |
 *   | 17 to 20 | /dev/ttyACM4 to /dev/ttyACM7     |
 *
 * - A relative path, in an override or given to kx_open(), is taken against
 *   the current folder (never under /dev/). kx_port_path() tells the path a
 *   port maps to.
 *
 * An automatic scan asks kx_scan_candidate() first: it skips the system
 * console and `ttyS` nodes with no UART behind them as if they were absent.
 * A port chosen by number is opened by kx_init() as asked.
 *
 * @section kx_timing Timing
 *
 * No call blocks for long:
 * - kx_init() opens and configures the device; it does not wait for the
 *   board.
 * - kx_detect_device() sends the probe and waits at most
 *   ::KX_DETECT_TIMEOUT_MS milliseconds, in all, for the answer.
 * - kx_exec() never waits for the wire: it puts the text in the library's
 *   queue and returns (see @ref kx_wire).
 * - kx_exit() hands over only what the wire sends within
 *   ::KX_WRITE_TIMEOUT_MS milliseconds (whole frames), drops the rest of the
 *   queue, waits at most that long for the system to take it, then closes.
 *
 * @section kx_wire The wire and the queue
 *
 * A serial line is slow: at 9600 baud a byte takes about 1.04 ms (10 bits),
 * a command about 9.4 ms, so the line carries about 106 commands a second.
 * The library therefore keeps the texts of kx_exec() in a queue of its own
 * and hands the operating system no more than about one command ahead of
 * the wire. It knows how long the bytes it handed over take at the baud
 * rate, and where the system reports its own output queue (TIOCOUTQ on
 * Linux) it uses the larger of the two. The library's own link thread hands
 * the rest of the queue over as the wire frees up: on an absolute clock, the
 * next piece when little more than a byte time of the previous one is left.
 * The caller's event loop plays no part.
 *
 * Latest position wins: while a position command ("#ccPpppp!", exactly 9
 * bytes) for a channel waits in the queue, a newer position command for the
 * same channel replaces it in place. No other text (typed text, the probe,
 * a text that is not exactly one position command) is ever merged, dropped
 * or reordered, and nothing overtakes it: a newer command never replaces one
 * queued before such a text. A text the library has started to hand to the
 * system is never replaced.
 *
 * The queue holds at most what the wire sends in ::KX_QUEUE_LIMIT_MS (at
 * least 1024 bytes): a text that would make it hold more is refused with
 * ::KX_ERR_FULL and not queued, unless it replaces a waiting position command
 * in place or the queue is empty (a single text is always taken, however
 * long). The library hands the system whole frames ("#...!") and whole
 * typed texts (up to 64 bytes) at a time, so a pause of the link thread
 * between pieces never cuts a command or a short typed text on the wire.
 *
 * kx_pending() tells how many bytes the queue holds; kx_drop() empties it.
 * kx_queue() queues a text like kx_exec() and gives it a ticket, and
 * kx_queued() tells whether that text still waits in the queue: a caller
 * that paces its own texts waits for its own, not for anybody's.
 * kx_stalled_ms() tells how long the device has refused bytes while text
 * waits for it, so a caller can call a board that stopped reading lost.
 * kx_set_notify() registers a function the link thread calls when a ticketed
 * text has left the queue and when the queue can take the next command, so a
 * caller never needs to poll (see @ref kx_notify).
 *
 * @section kx_notify Notifications
 *
 * One function, registered with kx_set_notify(), hears of two events:
 * - ::KX_EVENT_LEFT: the last byte of the ticketed text has been handed to
 *   the operating system (it has wholly left the library's queue; the wire
 *   sends it within about one command's time). Reported once per ticket, in
 *   the order the texts go out. A text dropped (kx_drop(), kx_exit(), a lost
 *   device) never reports "left", nor does a begun text that a drop cut
 *   short, even when the rest of its frame still goes out.
 * - ::KX_EVENT_READY: after a hand-over, the queue holds less than one
 *   position command (9 bytes) not yet handed over: the caller may give it
 *   the next command now and it goes out as soon as the wire is free. An
 *   idle queue reports nothing.
 *
 * The function runs on the link thread, with no lock of the library held,
 * and must return quickly (the wire waits for it). It may call kx_exec(),
 * kx_queue(), kx_queued(), kx_pending(), kx_stalled_ms() and kx_last_error();
 * it must not call kx_init(), kx_open(), kx_detect_device(), kx_drop(),
 * kx_exit() or kx_set_notify(). The registration outlives kx_exit() and
 * kx_init(): it holds until replaced. Once kx_set_notify() has returned, the
 * function registered before is never called again.
 *
 * @section kx_threads Threads
 *
 * The library keeps one connection for the whole process and a thread of
 * its own, the link thread, that owns the device and feeds the wire. Every
 * function may be called from any thread, also at the same time, and from a
 * program without an application object or event loop:
 * - kx_exec(), kx_queue(), kx_queued(), kx_pending() and kx_stalled_ms()
 *   take the library's lock, never wait for the device and return at once.
 * - kx_init(), kx_open(), kx_detect_device(), kx_drop(), kx_exit() and
 *   kx_set_notify() hand
 *   their work to the link thread and wait for it (kx_detect_device() and
 *   kx_exit() at most 100 ms, see @ref kx_timing); calls from other threads
 *   meanwhile wait their turn or, for the first group, go on at once.
 * - kx_port_path() and kx_scan_candidate() touch no open port.
 * - kx_last_error() answers each thread for its own latest call.
 * Texts queued from several threads keep each thread's order; where they
 * interleave is the order in which the calls took the lock.
 *
 * @section kx_results Results
 *
 * Every function returns a value of ::kx_result. Error codes are small
 * negative numbers, so their low 8 bits are never 1 and never mistaken for
 * ::KX_DETECTED by a caller that looks at the low byte only. After any
 * call, kx_last_error() tells why it failed. No C++ exception leaves the
 * library: one raised inside becomes ::KX_ERR_IO with its reason.
 * @{
 */

/** Export macro: define KXLINK_STATIC when building or using a static copy. */
#if defined(KXLINK_STATIC)
#define KX_API
#elif defined(_WIN32)
#if defined(KXLINK_BUILDING)
#define KX_API __declspec(dllexport)
#else
#define KX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KX_API __attribute__((visibility("default")))
#else
#define KX_API
#endif

/** Longest wait of kx_detect_device(), in milliseconds. */
#define KX_DETECT_TIMEOUT_MS 100

/** Longest wait of kx_exit() for queued text, and how long the device may take nothing before
 *  kx_exec() reports ::KX_ERR_TIMEOUT, in milliseconds. */
#define KX_WRITE_TIMEOUT_MS 100

/** The queue holds at most what the wire sends in this many milliseconds at the baud rate (at
 *  least 1024 bytes); see ::KX_ERR_FULL. */
#define KX_QUEUE_LIMIT_MS 5000

/** Results of the kx_ functions. */
enum kx_result {
    /** The call succeeded. */
    KX_OK = 0,
    /** kx_detect_device(): no board answered within the timeout. */
    KX_NO_ANSWER = 0,
    /** kx_detect_device(): a board answered the probe. */
    KX_DETECTED = 1,
    /** kx_init(): the port number is outside 1 to 255. */
    KX_ERR_PORT = -1,
    /** kx_init(): no device is mapped to the port (empty override, or
     *  none in the default table). */
    KX_ERR_NO_DEVICE = -2,
    /** kx_init(): the baud rate is not positive. */
    KX_ERR_BAUD = -3,
    /** kx_init(): the device path does not exist. */
    KX_ERR_NOT_FOUND = -4,
    /** kx_init(): the device exists but may not be opened (file
     *  permissions, or it is locked by another program). */
    KX_ERR_PERMISSION = -5,
    /** kx_init(): the device could not be opened for another reason: it is
     *  not a serial device, or it refuses the baud rate or 8N1. */
    KX_ERR_OPEN = -6,
    /** kx_detect_device(), kx_exec(): no port is open. */
    KX_ERR_NOT_OPEN = -7,
    /** kx_exec(): the text pointer is null. */
    KX_ERR_ARG = -8,
    /** kx_detect_device(), kx_exec(): reading or writing failed, or the
     *  device has gone away; the port is closed. */
    KX_ERR_IO = -9,
    /** kx_exec(): the device has taken nothing for ::KX_WRITE_TIMEOUT_MS
     *  although text is waiting; the text stays queued. */
    KX_ERR_TIMEOUT = -10,
    /** kx_exec(), kx_queue(): the queue already holds what the wire sends in
     *  ::KX_QUEUE_LIMIT_MS (a board that reads slower than texts come); the
     *  text is not queued and gets no ticket. */
    KX_ERR_FULL = -11
};

/** What a notification tells; see @ref kx_notify. */
enum kx_event {
    /** The text of the ticket given has wholly left the library's queue. */
    KX_EVENT_LEFT = 1,
    /** The queue can take the next command (the ticket given is 0). */
    KX_EVENT_READY = 2
};

/** A notification function: @p context as registered, an ::kx_event and a
 *  ticket (0 for ::KX_EVENT_READY). */
typedef void (*kx_notify_fn)(void *context, int32_t event, uint32_t ticket);

/**
 * Open a port for the board.
 *
 * Closes the port opened before, if any, then opens the device of @p port
 * (see @ref kx_ports) at @p baud baud, 8 data bits, no parity, 1 stop bit,
 * no flow control, raw.
 *
 * @param port Port number, 1 to 255.
 * @param baud Baud rate, for example 9600.
 * @return ::KX_OK when the port is open; otherwise ::KX_ERR_PORT,
 *         ::KX_ERR_NO_DEVICE, ::KX_ERR_BAUD, ::KX_ERR_NOT_FOUND,
 *         ::KX_ERR_PERMISSION or ::KX_ERR_OPEN, and no port is open.
 */
KX_API int32_t kx_init(int16_t port, int32_t baud);

/**
 * Ask whether a board answers on the open port.
 *
 * Drops any input waiting on the port, sends the probe and waits at most
 * ::KX_DETECT_TIMEOUT_MS for the board's answer. The port stays open
 * whatever the result.
 *
 * @return ::KX_DETECTED when the board answered; ::KX_NO_ANSWER when
 *         nothing (or something else) came back in time; ::KX_ERR_NOT_OPEN
 *         or ::KX_ERR_IO.
 */
KX_API int32_t kx_detect_device(void);

/**
 * Send a text to the board exactly as it is, without a line end.
 *
 * The text joins the library's queue (see @ref kx_wire) and goes out as the
 * wire frees up; a position command may replace a waiting one for the same
 * channel. An empty text sends nothing and succeeds.
 *
 * @param text NUL-terminated 8-bit text, for example "#03P1500!".
 * @return ::KX_OK when the text is queued or handed to the operating
 *         system; ::KX_ERR_TIMEOUT when it is queued but the device has
 *         taken nothing for ::KX_WRITE_TIMEOUT_MS; ::KX_ERR_FULL when the
 *         queue is full and the text is not queued; ::KX_ERR_ARG,
 *         ::KX_ERR_NOT_OPEN or ::KX_ERR_IO.
 */
KX_API int32_t kx_exec(const char *text);

/**
 * Queue a text exactly like kx_exec() and give it a ticket.
 *
 * @param text NUL-terminated 8-bit text, as for kx_exec().
 * @param ticket Receives the text's ticket, never 0 (also for an empty
 *        text, which is never waiting), or 0 when the text was not taken
 *        (also for a null text or no open port). A position command that
 *        replaces a waiting one in place receives that one's ticket. May be
 *        null.
 * @return As kx_exec(). The ticket is given whenever the text was taken
 *         (::KX_OK or ::KX_ERR_TIMEOUT).
 */
KX_API int32_t kx_queue(const char *text, uint32_t *ticket);

/**
 * Whether a ticketed text still waits in the library's queue.
 *
 * When a newer position command replaces the ticketed one in place (latest
 * position wins), the newer one gets the same ticket: one ticket names the
 * slot, however often it is replaced, and waits until the slot has gone.
 *
 * @return 1 while any byte of the text still waits in the library's queue
 *         (not yet handed to the operating system), and after the hand-over
 *         until ::KX_EVENT_LEFT has been told for it (see @ref kx_notify);
 *         0 once all of it has been handed over or dropped, and for an
 *         unknown or old ticket;
 *         ::KX_ERR_NOT_OPEN or ::KX_ERR_IO.
 */
KX_API int32_t kx_queued(uint32_t ticket);

/**
 * Open a device by its path for the board.
 *
 * Like kx_init() for a port's device: closes the port opened before, then
 * opens @p path at @p baud baud, 8N1, raw. A relative path is taken against
 * the current folder (never under /dev/).
 *
 * @return ::KX_OK when the device is open; otherwise ::KX_ERR_ARG (null
 *         path), ::KX_ERR_NO_DEVICE (empty path), ::KX_ERR_BAUD,
 *         ::KX_ERR_NOT_FOUND, ::KX_ERR_PERMISSION or ::KX_ERR_OPEN, and no
 *         port is open.
 */
KX_API int32_t kx_open(const char *path, int32_t baud);

/**
 * The device path that port @p port maps to (see @ref kx_ports), after the
 * `KXLINK_COM<n>` overrides, a relative override made absolute.
 *
 * @return The path, or an empty text when the port has no device or is out
 *         of range. Never null; valid until the next kx_ call.
 */
KX_API const char *kx_port_path(int16_t port);

/**
 * Whether an automatic scan should probe port @p port.
 *
 * Looks at the port's device without writing to it: the node must exist and
 * be a character device; the system console (/dev/console, /dev/tty, the
 * virtual terminals and the lines the console is written to) and a serial
 * port with no UART behind it are skipped.
 *
 * @return 1 when the scan should probe the port; 0 when it should skip it
 *         (kx_last_error() says why).
 */
KX_API int32_t kx_scan_candidate(int16_t port);

/**
 * How long the device has refused bytes while text waits for it.
 *
 * Only time the device refused what the library offered counts: a link
 * thread that wakes late on a loaded machine, or waits for the wire on
 * purpose, is no stall. A pseudo-terminal takes bytes into its buffer (about
 * 20 KB on Linux) even when nobody reads the other end, and cannot say how
 * much of it its reader has taken, so there a reader that stopped shows only
 * once that buffer is full (about 21 s of commands at 9600 baud).
 *
 * @return Milliseconds since the device began to refuse bytes, or last took
 *         some while refusing the rest, while text waits in the library's
 *         queue and the device still takes nothing; 0 otherwise, and when
 *         no port is open.
 */
KX_API int32_t kx_stalled_ms(void);

/**
 * How many bytes wait in the library's queue.
 *
 * Counts the bytes of kx_exec() texts not yet handed to the operating
 * system. What the system already holds is not counted: the library keeps
 * that to about one command.
 *
 * @return The number of bytes, 0 or more; ::KX_ERR_NOT_OPEN when no port is
 *         open; ::KX_ERR_IO when the device has gone away.
 */
KX_API int32_t kx_pending(void);

/**
 * Drop what waits in the library's queue.
 *
 * After kx_drop() the library hands the system nothing more but the rest of
 * a frame ("#...!") it has begun to hand over, so the board never receives
 * half a command. What the system already holds (about one command on a
 * serial line) still goes out, on a pseudo-terminal too: nothing the system
 * holds is discarded, as it may hold the head of a frame whose tail is still
 * to come. Harmless when no port is open.
 *
 * @return The number of bytes dropped from the library's queue, 0 or more.
 */
KX_API int32_t kx_drop(void);

/**
 * Close the open port.
 *
 * Hands over what the wire sends within ::KX_WRITE_TIMEOUT_MS (whole
 * frames), drops the rest of the queue, waits at most that long for the
 * system to take it and closes: the wait never grows with the backlog.
 * Harmless when no port is open.
 *
 * @return ::KX_OK.
 */
KX_API int32_t kx_exit(void);

/**
 * Register the function told of texts that left and of a queue ready for the
 * next command (see @ref kx_notify), replacing the one registered before.
 *
 * @param notify The function, or null for none.
 * @param context Passed to @p notify as it is.
 * @return ::KX_OK. Once it returns, the function registered before is no
 *         longer called.
 */
KX_API int32_t kx_set_notify(kx_notify_fn notify, void *context);

/**
 * Why the latest call failed.
 *
 * @return A NUL-terminated text naming the failure and, where there is
 *         one, the device path and the system's reason (for example
 *         "cannot open /dev/ttyUSB0: Permission denied"); an empty text
 *         when the latest call succeeded. Never null. Each thread gets the
 *         text of its own latest call; it belongs to the library and stays
 *         valid until that thread's next kx_ call. Failures are also logged
 *         in the category "orvn.link" (debug level, off by default:
 *         QT_LOGGING_RULES="orvn.link.debug=true").
 */
KX_API const char *kx_last_error(void);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* KXLINK_H */
