// The command line of orvn16-play.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace play {

// Exit codes, as --help and the manual page list them.
enum ExitCode {
    ExitDone = 0,
    ExitNoBoard = 1,  // no board found, the port did not open, or the board went away
    ExitBadInput = 2, // bad arguments, or a file that cannot be read or is refused
    ExitInterrupted = 130
};

inline constexpr int autoPort = 0;
inline constexpr int defaultInterval = 500; // ms, when none is given or saved
// A board that takes nothing for this long is lost; --timeout sets another figure.
inline constexpr int defaultStallTimeoutMs = 3000;

struct PlayOptions {
    enum class Mode { Play, Send, Scan, Help, Version };
    Mode mode = Mode::Play;
    QString file;            // Play
    QList<QByteArray> texts; // Send, as given on the command line
    bool loop = false;
    bool strict = false;
    bool quiet = false;
    bool home = false;           // send the set-up channels' homes first
    std::optional<int> interval; // ms; unset: the saved one
    std::optional<int> port;     // autoPort or 1..255; unset: the saved one
    QString device;              // a device path instead of a port
    int stallTimeoutMs = defaultStallTimeoutMs;
    QString exportFolder; // Play: write an Arduino sketch there instead of playing
};

struct ParseResult {
    PlayOptions options;
    QString error; // empty when the line is good
};

// Parses the arguments after the program name. Options may come anywhere; "--" ends them.
ParseResult parseArguments(const QList<QByteArray> &arguments);

QString usageText();
QString helpText();
QString versionText();

} // namespace play
