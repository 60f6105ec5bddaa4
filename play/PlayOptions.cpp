// The command line of orvn16-play.
#include "PlayOptions.h"

#include "StatusOutput.h"

#include <QFile>
#include <QRegularExpression>

namespace play {

namespace {

// Bounds for a port typed as a number. They are wider than the AUTO search, which goes through
// ports 1 to 20: a board on port 21 or above has to be named.
constexpr int minPort = 1;
constexpr int maxPort = 255;

// Both bounds are inclusive, and nullopt stands for any text that isn't a plain decimal number
// within them. Leading zeros pass, so "007" reads as 7.
std::optional<int> parseNumber(const QByteArray &text, int min, int max) {
    bool ok = false;
    // A number too large for an int clears ok instead of wrapping round, so it is refused like any
    // other bad text.
    const int value = text.toInt(&ok);
    // toInt accepts surrounding blanks and a sign; a count of milliseconds or a port has neither.
    if (!ok || text.isEmpty() || text.front() < '0' || text.front() > '9' || text.back() < '0' ||
        text.back() > '9' || value < min || value > max)
        return std::nullopt;
    return value;
}

// Quoted, with control characters escaped: the text goes to a terminal.
QString quoted(const QByteArray &text) {
    return QLatin1Char('\'') + StatusOutput::printable(QString::fromLocal8Bit(text)) +
           QLatin1Char('\'');
}

// Seconds as a plain decimal ("3", "0.5"), more than 0 and at most an hour; in milliseconds.
std::optional<int> parseSeconds(const QByteArray &text) {
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    // Latin-1 turns each byte into one character, so a byte outside ASCII can't pass for a digit.
    if (!decimal.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    const double ms = text.toDouble() * 1000.0;
    // The range is tested on the double, before the cast: a very long row of digits is refused
    // here and never reaches an int it wouldn't fit. The lower bound keeps a timeout from being
    // cut to 0 ms.
    if (ms < 1.0 || ms > 3600.0 * 1000.0)
        return std::nullopt;
    // The cast drops the fraction of a millisecond: "0.5" gives 500, and "0.0015" gives 1.5 and so
    // 1.
    return int(ms);
}

// Checks that the options given fit the mode; empty when they do.
QString checkCombination(const PlayOptions &o, qsizetype positionals) {
    using Mode = PlayOptions::Mode;
    // An explicit AUTO counts as a port chosen too, since it is stored in o.port like a number. An
    // empty device means that none was given.
    const bool portChosen = o.port.has_value() || !o.device.isEmpty();
    if (o.port.has_value() && !o.device.isEmpty())
        return QStringLiteral("--port and --device exclude each other");
    switch (o.mode) {
    case Mode::Scan:
        // The timeout has no mark of its own for being given: it counts here when it differs from
        // the default. The quiet flag isn't tested, as it is allowed with a scan.
        if (portChosen || o.loop || o.strict || o.interval || o.home || !o.exportFolder.isEmpty() ||
            o.stallTimeoutMs != defaultStallTimeoutMs || positionals > 0)
            return QStringLiteral("--scan takes no other options or arguments but --quiet");
        return {};
    case Mode::Send:
        if (!o.exportFolder.isEmpty())
            return QStringLiteral("--export-sketch is for a file, not --send or --home alone");
        if (o.loop || o.strict || o.interval)
            return QStringLiteral("--loop, --interval and --strict are for playing a file");
        // No texts are needed with --home, because the line of homes is then something to send.
        if (positionals == 0 && !o.home)
            return QStringLiteral("--send needs at least one text");
        return {};
    case Mode::Play:
        // Loop, interval and strict are left out of this test: they go with an export as they do
        // with playing.
        if (!o.exportFolder.isEmpty() &&
            (portChosen || o.home || o.stallTimeoutMs != defaultStallTimeoutMs))
            return QStringLiteral("--export-sketch takes no --port, --device, --timeout or --home");
        // Together with the next test this leaves exactly one positional in Play mode, which
        // parseArguments() relies on when it takes the front one as the file.
        if (positionals == 0)
            return QStringLiteral("no sequence file given");
        if (positionals > 1)
            return QStringLiteral("one sequence file at a time");
        return {};
    case Mode::Help:
    case Mode::Version:
        return {};
    }
    return {};
}

} // namespace

// Reads the options in one pass, then settles the mode, then checks the combination, so the order
// of the options on the line rarely matters. An empty error means success; on an error the file
// and the texts are not filled in. The list must not begin with the program's name, which would be
// taken as a positional.
ParseResult parseArguments(const QList<QByteArray> &arguments) {
    using Mode = PlayOptions::Mode;
    ParseResult result;
    PlayOptions &o = result.options;
    QList<QByteArray> positionals;
    bool send = false;
    bool scan = false;
    bool optionsEnded = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QByteArray argument = arguments.at(i);
        // A lone "-" and an empty argument are positionals, not options. After "--" everything is,
        // a second "--" included, so "--send -- -x" sends the text "-x".
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            positionals << argument;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" both work for options with a value.
        std::optional<QByteArray> inlineValue;
        // Short options are not split at an equals sign, so "-q=1" ends as an unknown option.
        if (argument.startsWith("--") && argument.contains('=')) {
            // The split is at the first equals sign, so the value may hold more of them:
            // "--device=/dev/a=b" gives "/dev/a=b". The value has to be copied out before the name
            // is cut short.
            const qsizetype equals = argument.indexOf('=');
            inlineValue = argument.mid(equals + 1);
            argument.truncate(equals);
        }
        const bool takesValue = argument == "--interval" || argument == "--port" ||
                                argument == "--device" || argument == "--timeout" ||
                                argument == "--export-sketch";
        if (inlineValue && !takesValue) {
            result.error = QStringLiteral("option %1 takes no value").arg(quoted(argument));
            return result;
        }
        QByteArray value;
        if (takesValue) {
            if (inlineValue) {
                // An inline value counts even when empty: "--port=" is refused for its empty value
                // and doesn't take the next argument instead.
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // Moving i on keeps the loop from reading the value again as an argument. The
                // value is taken whatever it looks like, even with a dash in front.
                value = arguments.at(++i);
            } else {
                result.error = QStringLiteral("option %1 needs a value").arg(quoted(argument));
                return result;
            }
        }

        if (argument == "--help" || argument == "-h") {
            // Arguments before this one have been read already, so a bad value ahead of --help is
            // still reported as an error. The combination check is skipped.
            o.mode = Mode::Help;
            return result; // the rest of the line is not read
        } else if (argument == "--version") {
            o.mode = Mode::Version;
            return result;
        } else if (argument == "--loop") {
            o.loop = true;
        } else if (argument == "--strict") {
            o.strict = true;
        } else if (argument == "--quiet" || argument == "-q") {
            o.quiet = true;
        } else if (argument == "--home") {
            o.home = true;
        } else if (argument == "--send") {
            // Just a flag: the texts are the positionals, wherever they stand, and options among
            // them still count. "--send A --quiet B" sends A and B quietly.
            send = true;
        } else if (argument == "--scan") {
            scan = true;
        } else if (argument == "--interval") {
            o.interval = parseNumber(value, 1, 24 * 60 * 60 * 1000);
            if (!o.interval) {
                result.error = QStringLiteral("--interval needs milliseconds from 1 to 86400000, "
                                              "not %1")
                                   .arg(quoted(value));
                return result;
            }
        } else if (argument == "--port") {
            // AUTO in any case is stored as autoPort, which keeps it apart from an unset port,
            // where the help promises the window's saved port first.
            o.port = value.compare("AUTO", Qt::CaseInsensitive) == 0
                         ? std::optional<int>(autoPort)
                         : parseNumber(value, minPort, maxPort);
            if (!o.port) {
                result.error = QStringLiteral("--port needs a number from 1 to 255 or AUTO, not %1")
                                   .arg(quoted(value));
                return result;
            }
        } else if (argument == "--timeout") {
            const std::optional<int> timeout = parseSeconds(value);
            if (!timeout) {
                result.error = QStringLiteral("--timeout needs seconds from 0.001 to 3600, not %1")
                                   .arg(quoted(value));
                return result;
            }
            o.stallTimeoutMs = *timeout;
        } else if (argument == "--device") {
            // An empty path has to be refused here, since checkCombination() reads an empty device
            // as the option not being given.
            if (value.isEmpty()) {
                result.error = QStringLiteral("--device needs a device path");
                return result;
            }
            o.device = QFile::decodeName(value);
        } else if (argument == "--export-sketch") {
            // Empty is refused for the same reason as a device: later it would mean no export, and
            // the file would be played.
            if (value.isEmpty()) {
                result.error = QStringLiteral("--export-sketch needs a folder");
                return result;
            }
            o.exportFolder = QFile::decodeName(value);
        } else {
            result.error = QStringLiteral("unknown option %1").arg(quoted(argument));
            return result;
        }
    }

    if (send && scan) {
        result.error = QStringLiteral("--send and --scan exclude each other");
        return result;
    }
    // The mode must be settled before checkCombination(), which judges the options by it. With a
    // file, --home stays in Play mode.
    o.mode = send ? Mode::Send : scan ? Mode::Scan : Mode::Play;
    // --home alone sends just the homes.
    if (o.mode == Mode::Play && o.home && positionals.isEmpty())
        o.mode = Mode::Send;
    result.error = checkCombination(o, positionals.size());
    if (!result.error.isEmpty())
        return result;
    // Texts stay the raw bytes of the command line, while a file name is decoded the way the
    // system encodes names. A scan fills in neither.
    if (o.mode == Mode::Send)
        o.texts = positionals;
    else if (o.mode == Mode::Play)
        o.file = QFile::decodeName(positionals.front());
    return result;
}

QString usageText() {
    return QStringLiteral("Usage: orvn16-play [--loop] [--interval MS] [--port N|AUTO | --device "
                          "PATH] [--timeout S] [--strict] [--quiet] [--home] FILE\n"
                          "       orvn16-play [--port N|AUTO | --device PATH] [--timeout S] "
                          "[--quiet] [--home] --send TEXT...\n"
                          "       orvn16-play [--port N|AUTO | --device PATH] [--timeout S] "
                          "[--quiet] --home\n"
                          "       orvn16-play --export-sketch FOLDER [--interval MS] [--loop] "
                          "[--strict] [--quiet] FILE\n"
                          "       orvn16-play --scan\n"
                          "       orvn16-play --help | --version\n");
}

// The raw text opens with a line break, which gives the blank line after the usage. Its limits and
// defaults are written out by hand, so a change to the port or interval bounds has to be made here
// and in the error messages as well.
QString helpText() {
    return usageText() + QStringLiteral(R"(
Plays a sequence file to an ORVN-16 servo board: one line per interval, in order, as the
orvn16 window plays it. Sends texts to the board, or looks for boards on ports 1 to 20.

  FILE               the sequence file to play (one command per line): a regular file of at
                     most 16 MiB; a line with a NUL byte is refused
  --loop             play the file again and again until interrupted
  --interval MS      milliseconds between lines (default: the window's saved interval, else 500)
  --port N|AUTO      port 1 to 255, or AUTO: the first of ports 1 to 20 where a board answers
                     (default: the window's saved port, else AUTO)
  --device PATH      open this serial device directly (a relative path is taken against the
                     current folder)
  --timeout S        a board that takes nothing for S seconds is lost (default 3)
  --strict           refuse a file with a line that is not position commands (#ccPpppp!);
                     empty lines and timed lines (...T800) are allowed
  --send TEXT...     send each text once, in order, and exit once they are on the wire
  --home             first send one line with the home of every channel set up in the
                     window's channel set-up; alone, send just that line and exit
  --export-sketch FOLDER
                     write an Arduino sketch, FOLDER/<FOLDER's name>.ino, that plays FILE
                     from an Arduino's serial port as orvn16-play would, instead of playing
                     it; the folder is made, or may hold only that sketch
  --scan             print the ports (1 to 20) where a board answers, one number a line
  --quiet, -q        print nothing on standard output but the scan's ports
  --help, -h         show this help and exit
  --version          show the version and exit

Position commands in the file or the --send texts for a channel that is set up are kept within
its minimum and maximum; each one changed so is named on standard error. Lines and texts reach
the board one after the other, so a command begun in one and ended in the next is one command
to it: where such a command would take a set-up channel beyond its limits, nothing is played or
sent (exit status 2). One that finishes such a command for a channel with a speed would make it
jump: it is not sent, and playing or sending stops there (exit status 2). Where a stored set-up
cannot be read, nothing is played or sent either.

Port n is the device in the environment variable KXLINK_COM<n> when it is set, else the device
library's table (ports 1-4 /dev/ttyUSB0-3, 5-8 /dev/ttyACM0-3, 9-12 /dev/ttyS0-3,
13-16 /dev/ttyUSB4-7, 17-20 /dev/ttyACM4-7).

Exit status:
  0    done (for --scan: a board was found)
  1    no board found, the port did not open, the board went away or took nothing for
       the --timeout, or a text was not sent because the board did not keep up
  2    bad arguments, or a file that cannot be read, is not a regular file, is over 16 MiB,
       has a line with a NUL byte, or that --strict refuses; lines or --send texts that run
       together into a command beyond a set-up channel's limits, or one refused while
       playing or sending (playing or sending stops there); for --export-sketch also an
       empty file, a sketch too large for an Arduino Uno, or a folder that cannot take it
  130  interrupted by SIGINT or SIGTERM
)");
}

QString versionText() {
    // ORVN_VERSION has to be a string literal, as it is joined to its neighbours when compiled.
    return QStringLiteral("orvn16-play " ORVN_VERSION "\n");
}

} // namespace play
