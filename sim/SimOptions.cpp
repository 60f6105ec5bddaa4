// Command line of kxsim.
#include "SimOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kxsim {

namespace {

// In milliseconds; helpText() states the same number in its own words.
constexpr long defaultGapMs = 20;

// Accepts a whole decimal number from min to max, both included; `value` is left as it was on
// failure, so an option keeps its default.
bool parseNumber(const std::string &text, long min, long max, long &value) {
    // strtol() would turn an empty text into 0 with nothing left over, which would pass wherever
    // min is 0, as for --servo-speed.
    if (text.empty())
        return false;
    // strtol() reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The check on *end refuses trailing text: "20ms" stops at 'm'.
    if (errno != 0 || *end != '\0' || number < min || number > max)
        return false;
    value = number;
    return true;
}

// Splits at the first 'x': "784x563" gives 784 and 563, while "1x2x3" fails because "2x3" is not a
// number. Both halves are parsed before either result is stored, so a bad height does not leave a
// new width behind.
bool parseSize(const std::string &text, int &width, int &height) {
    const auto x = text.find('x');
    long w = 0;
    long h = 0;
    if (x == std::string::npos || !parseNumber(text.substr(0, x), 1, 100000, w) ||
        !parseNumber(text.substr(x + 1), 1, 100000, h))
        return false;
    width = int(w);
    height = int(h);
    return true;
}

} // namespace

std::chrono::milliseconds SimOptions::idleGap() const {
    // A gap given with --gap wins even when it is shorter than three character times at the paced
    // rate.
    if (gapMs >= 0)
        return std::chrono::milliseconds(gapMs);
    long gap = defaultGapMs;
    // Three characters of 10 bits, in milliseconds, rounded up by adding paceBaud - 1: 1100 baud
    // gives 31099 / 1100 = 28 ms. At 9600 baud the result is 4, so the default of 20 stays; only
    // rates below 1500 baud lengthen the gap.
    if (paceBaud > 0)
        gap = std::max(gap, (3 * 10 * 1000 + paceBaud - 1) / paceBaud);
    return std::chrono::milliseconds(gap);
}

// Goes from left to right and stops at the first bad argument, with the earlier ones already
// stored in `options`. A repeated option overrides the one before it. --help does not end the
// parsing, so a bad argument after it is still reported.
std::string parseOptions(int argc, char **argv, SimOptions &options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Only long options can carry their value after '='. The first '=' splits, so "--log=a=b"
        // names the file "a=b".
        if (arg.rfind("--", 0) == 0) {
            const auto equals = arg.find('=');
            if (equals != std::string::npos) {
                // The value must be copied out before resize() cuts it off the name.
                value = arg.substr(equals + 1);
                arg.resize(equals);
                hasValue = true;
            }
        }
        // Uses the value after '=' if there was one, otherwise the next argument. Advancing the
        // loop's own `i` keeps that argument from being parsed as an option, and it is taken even
        // when it begins with "--".
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--timestamps") {
            options.timestamps = true;
        } else if (arg == "--link") {
            // takeValue() succeeds for "--link=" with nothing after the '=', so the empty path is
            // refused here.
            if (!takeValue() || value.empty())
                return "--link needs a path";
            options.linkPath = value;
        } else if (arg == "--log") {
            if (!takeValue() || value.empty())
                return "--log needs a file name";
            options.logPath = value;
        } else if (arg == "--pace") {
            if (!takeValue() || !parseNumber(value, 1, 4000000, options.paceBaud))
                return "--pace needs a baud rate from 1 to 4000000";
        } else if (arg == "--gap") {
            // The minimum of 1 keeps typed values apart from the -1 that makes idleGap() work out
            // the default.
            if (!takeValue() || !parseNumber(value, 1, 60000, options.gapMs))
                return "--gap needs milliseconds from 1 to 60000";
        } else if (arg == "--view") {
            options.view = true;
        } else if (arg == "--servo-speed") {
            // Zero is allowed here, unlike for the other numbers: it makes the servos jump at
            // once.
            if (!takeValue() || !parseNumber(value, 0, 60000, options.servoMsPer60))
                return "--servo-speed needs milliseconds per 60 degrees from 0 to 60000";
        } else if (arg == "--view-beside") {
            if (!takeValue() || !parseSize(value, options.besideWidth, options.besideHeight))
                return "--view-beside needs a size such as 784x563";
        } else {
            // Arguments without dashes end here too, as kxsim takes none. A long option is named
            // without its "=value", which was cut off above.
            return "unknown argument: " + arg;
        }
    }
    return {};
}

std::string helpText() {
    return R"(Usage: kxsim [OPTIONS]
A virtual ORVN-16 servo board on a pseudo-terminal.

Prints the path of the pseudo-terminal (for example /dev/pts/4) on the
first line of standard output. Point the link library at it with
KXLINK_COM<n>=<path>, or use --link for a path that does not change.

The board answers the probe "#?!" with "ORVN-16" CR LF, and applies
commands "#ccPpppp!" (channel 00 to 15, position 0500 to 2500) to its 16
channels, which start at 1500. Every other text is logged and ignored.

Every text received is logged as one line, as it came. A text is:
  - a frame, from '#' up to and including the next '!';
  - any other bytes, up to the start of a frame or an idle gap (no byte
    for 20 ms, or 3 character times at the --pace rate if longer).
A '#' inside an unfinished frame ends that frame as a text of its own,
and no text is longer than 4096 bytes. In the log, control bytes are
written as \r, \n, \t or \xNN, and a backslash as \\.

Options:
  --link PATH    also make PATH a symbolic link to the pseudo-terminal
                 (an old symbolic link there is replaced; removed on exit)
  --log FILE     append the log to FILE instead of standard output
  --pace BAUD    hand the board each byte when a wire at BAUD baud (10 bits
                 a byte) delivers it: a byte time after the byte before it
                 arrived or after it was written, whichever is later
  --gap MS       idle gap that ends a text, in milliseconds
  --timestamps   begin each log line with the time its last byte arrived:
                 monotonic clock (CLOCK_MONOTONIC) in milliseconds, with
                 three decimals, then a space
  -v, --verbose  report channel moves and probes on standard error
  --view         also open a window that shows the sixteen servos moving
  --servo-speed MS
                 milliseconds the view's servos take to turn 60 degrees
                 (default 170, a typical hobby servo; 0 jumps at once)
  --view-beside WxH
                 place the view beside a window of this size centred on
                 the screen (the controller's main window)
  -h, --help     show this text

Exits with status 0 on SIGINT, SIGTERM or SIGHUP.
)";
}

} // namespace kxsim
