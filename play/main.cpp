// orvn16-play: plays a sequence file, sends texts or looks for boards, without a window.
#include "AtomicFile.h"
#include "BoardConnection.h"
#include "InputFile.h"
#include "MotionEngine.h"
#include "PlayOptions.h"
#include "Player.h"
#include "RefusedText.h"
#include "SavedSettings.h"
#include "SequenceFile.h"
#include "ServoCommand.h"
#include "SignalStop.h"
#include "SketchCommand.h"
#include "SplitFrames.h"
#include "StatusOutput.h"
#include "TimedLine.h"
#include "WireWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

using namespace play;

namespace {

void message(const QString &text) {
    std::fputs(qPrintable(QStringLiteral("orvn16-play: ") + text + QLatin1Char('\n')), stderr);
}

// The 9600 baud the window offers.
constexpr int32_t boardBaud = 9600;

// A file or device name for the terminal: quoted, control characters escaped.
QString nativePath(const QString &path) {
    return QLatin1Char('\'') + StatusOutput::printable(QDir::toNativeSeparators(path)) +
           QLatin1Char('\'');
}

// Reads the file's lines. Returns ExitDone with the lines, or the exit code after a message.
int readLines(const QString &path, SequenceFile &file, QStringList &lines) {
    const InputRead read = readInputFile(path, maxSequenceFileBytes, &SignalStop::raised);
    if (read.status == InputRead::Status::Interrupted)
        return ExitInterrupted;
    if (read.status == InputRead::Status::Refused) {
        message(QStringLiteral("cannot read %1: %2").arg(nativePath(path), read.reason));
        return ExitBadInput;
    }
    lines = sequenceLines(file.decode(read.bytes));
    return ExitDone;
}

// Empty when no line holds a NUL byte (the library takes texts up to their first NUL, so such
// a line would be cut), else a message naming the first such line.
QString nulCheck(const QString &path, const QStringList &lines) {
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (lines.at(k).contains(QChar(0)))
            return QStringLiteral("%1, line %2 holds a NUL byte: it cannot be sent")
                .arg(nativePath(path))
                .arg(k + 1);
    }
    return {};
}

// Empty when every line is position commands, timed or not (or empty), else a message naming
// the line.
QString strictCheck(const QString &path, const QStringList &lines) {
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (!lines.at(k).isEmpty() && !isPositionCommands(lines.at(k)) &&
            !parseTimedLine(lines.at(k)))
            return QStringLiteral("%1, line %2 is not position commands (#ccPpppp!): %3")
                .arg(nativePath(path))
                .arg(k + 1)
                .arg(StatusOutput::printable(lines.at(k)));
    }
    return {};
}

// Why the latest open failed, in the library's words (they name the device), escaped for the
// terminal, with the hint for a refused permission.
QString openFailure(const BoardConnection &connection) {
    return StatusOutput::printable(failureReasonLines(connection.lastFailure()).join(u' '));
}

// Opens the board's port as chosen on the command line or saved by the window. Returns
// ExitDone with the port open, or the exit code after a message.
int openBoard(BoardConnection &connection, const PlayOptions &options, const SavedSettings &saved) {
    if (!options.device.isEmpty()) {
        // A relative path is taken against the current folder.
        if (!connection.openPath(options.device, boardBaud)) {
            message(openFailure(connection));
            return ExitNoBoard;
        }
        return ExitDone;
    }
    const int port = options.port.value_or(saved.port.value_or(autoPort));
    if (port == autoPort) {
        const QList<int> found =
            connection.scanNow(boardBaud, BoardConnection::ScanEnd::KeepFirst, &SignalStop::raised);
        if (SignalStop::raised())
            return ExitInterrupted;
        if (found.isEmpty() || !connection.isConnected()) {
            message(QStringLiteral("no board found on ports %1 to %2")
                        .arg(BoardConnection::firstScanPort)
                        .arg(BoardConnection::lastScanPort));
            return ExitNoBoard;
        }
        return ExitDone;
    }
    if (!connection.open(port, boardBaud)) {
        message(QStringLiteral("cannot open port %1: %2").arg(port).arg(openFailure(connection)));
        return ExitNoBoard;
    }
    return ExitDone;
}

// The board for messages: its device path, and the port it was opened as.
QString boardName(const BoardConnection &connection) {
    const QString path = connection.devicePath().isEmpty()
                             ? QString()
                             : nativePath(QFileInfo(connection.devicePath()).absoluteFilePath());
    if (connection.port() == 0)
        return path;
    return path.isEmpty() ? QStringLiteral("port %1").arg(connection.port())
                          : QStringLiteral("port %1 (%2)").arg(connection.port()).arg(path);
}

int scan(BoardConnection &connection) {
    const QList<int> ports =
        connection.scanNow(boardBaud, BoardConnection::ScanEnd::CloseAll, &SignalStop::raised);
    if (SignalStop::raised())
        return ExitInterrupted;
    for (const int port : ports)
        std::printf("%d\n", port);
    std::fflush(stdout);
    if (ports.isEmpty())
        message(QStringLiteral("no board found"));
    return ports.isEmpty() ? ExitNoBoard : ExitDone;
}

// The one way out of the event loop. The first call decides; once a stop has been asked for,
// every way out is the stop: what waits is dropped, the port closes, the code is 130.
class Ending {
public:
    Ending(BoardConnection &connection, StatusOutput *&status)
        : m_connection(connection), m_status(status) {}

    void operator()(int exitCode, const QString &failure = QString()) {
        if (m_done)
            return;
        m_done = true;
        if (SignalStop::raised())
            exitCode = ExitInterrupted;
        if (exitCode != ExitDone)
            m_connection.drop();
        m_connection.close(); // lets what the system holds go out
        if (m_status)
            m_status->finish();
        // Every planner keeps to the limits: a cut at the wire is a fault worth telling.
        if (const quint64 cuts = m_connection.governorCuts())
            message(QStringLiteral("%1 positions were cut at the wire to keep a channel within "
                                   "its speed or acceleration")
                        .arg(cuts));
        if (!failure.isEmpty() && exitCode != ExitInterrupted)
            message(failure);
        QCoreApplication::exit(exitCode);
    }
    bool done() const { return m_done; }

private:
    BoardConnection &m_connection;
    StatusOutput *&m_status;
    bool m_done = false;
};

// Sends the texts one after the other through the engine (so a channel with a speed ramps to its
// position), each once the one before it has left the library's queue, so that none is replaced
// by a later one for the same channel; done once every ramp stands on its target and the last
// text has left. A text that is not UTF-8 goes out as its bytes (it is within the limits
// already). A board lost on the way is reported by the connection.
void sendNext(MotionEngine &engine, const QList<QByteArray> &texts, qsizetype index, Ending &end) {
    BoardConnection &connection = engine.connection();
    if (end.done())
        return;
    if (SignalStop::raised()) {
        end(ExitDone);
        return;
    }
    if (index == texts.size()) {
        if (engine.ramping()) {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = QObject::connect(&engine, &MotionEngine::rampsSettled,
                                     QCoreApplication::instance(), [&engine, texts, &end, once] {
                                         QObject::disconnect(*once);
                                         sendNext(engine, texts, texts.size(), end);
                                     });
            return;
        }
        whenQueueEmpty(QCoreApplication::instance(), connection, [&connection, &end] {
            if (connection.isConnected() || SignalStop::raised())
                end(ExitDone);
        });
        return;
    }
    const QByteArray &text = texts.at(index);
    const QString decoded = QString::fromUtf8(text);
    BoardConnection::Ticket ticket = 0;
    if (decoded.toUtf8() == text) {
        const MotionEngine::Outcome out = engine.sendTyped(decoded);
        if (out.refused != MotionEngine::Refusal::None) {
            end(ExitBadInput, QStringLiteral("%1 was not sent: %2; sending stops there")
                                  .arg(StatusOutput::printable(decoded),
                                       refusalReason(out.refused, out.refusedChannel)));
            return;
        }
        ticket = BoardConnection::Ticket(out.ticket);
    } else {
        ticket = connection.send(text);
    }
    if (!connection.isConnected())
        return;
    whenTextLeft(QCoreApplication::instance(), connection, ticket,
                 [&connection, &engine, texts, index, &end] {
                     if (connection.isConnected() || SignalStop::raised())
                         sendNext(engine, texts, index + 1, end);
                 });
}

// Keeps the file's position commands within the set-up channels' limits and names each line
// changed so.
void clampLines(const QString &path, QStringList &lines, const ChannelModel &channels) {
    for (qsizetype k = 0; k < lines.size(); ++k) {
        bool clamped = false;
        const QString limited = channels.clampCommands(lines.at(k), &clamped);
        if (!clamped)
            continue;
        message(QStringLiteral("%1, line %2: %3 is sent as %4 (the channels' limits)")
                    .arg(nativePath(path))
                    .arg(k + 1)
                    .arg(StatusOutput::printable(lines.at(k)), limited));
        lines[k] = limited;
    }
}

// The texts of --send are held to the same limits: one that would take a set-up channel past
// them goes out clamped, and is named.
void clampTexts(QList<QByteArray> &texts, const ChannelModel &channels) {
    for (QByteArray &text : texts) {
        bool clamped = false;
        const QString limited = channels.clampCommands(QString::fromUtf8(text), &clamped);
        if (!clamped)
            continue;
        message(QStringLiteral("%1 is sent as %2 (the channels' limits)")
                    .arg(StatusOutput::printable(QString::fromUtf8(text)),
                         StatusOutput::printable(limited)));
        text = limited.toUtf8();
    }
}

// A frame split over lines or texts, as the board reads it: which ones, the frame, the channel.
QString splitFrameText(const CommandAcrossTexts &split) {
    QStringList numbers;
    for (const qsizetype k : split.texts)
        numbers << QString::number(k + 1);
    return QStringLiteral("%1 run together on the wire into %2, beyond the limits of channel %3")
        .arg(numbers.join(QStringLiteral(", ")), StatusOutput::printable(split.frame))
        .arg(split.command.channel);
}

// Where the limits are stored but cannot be read, nothing is sent: the reason, exit 2.
QString unknownLimits(const ChannelSetupRead &setup) {
    QStringList channels;
    for (const int channel : setup.unknownChannels)
        channels << QString::number(channel);
    return QStringLiteral("the channel set-up in %1 cannot be read (channels %2): nothing is sent "
                          "while a channel's limits are unknown; fix the file, or set the "
                          "channels up afresh in the window's Channel set-up")
        .arg(nativePath(setup.location), channels.join(QStringLiteral(", ")));
}

// Sends the home line, then runs `next` once it has left the library's queue (so no later
// command for the same channel can take its place there). A board lost on the way is reported
// by the connection.
// Through the engine, so that the channels' moves after it start from home.
void sendHomeThen(MotionEngine &engine, const QByteArray &homeLine, Ending &end,
                  const std::function<void()> &next) {
    BoardConnection &connection = engine.connection();
    const MotionEngine::Outcome out = engine.sendTyped(QString::fromLatin1(homeLine));
    if (out.refused != MotionEngine::Refusal::None) {
        end(ExitBadInput, QStringLiteral("--home: %1 was not sent: %2; nothing is played")
                              .arg(QString::fromLatin1(homeLine),
                                   refusalReason(out.refused, out.refusedChannel)));
        return;
    }
    if (!connection.isConnected())
        return;
    const auto ticket = BoardConnection::Ticket(out.ticket);
    whenTextLeft(QCoreApplication::instance(), connection, ticket, [&connection, next] {
        if (connection.isConnected() && !SignalStop::raised())
            next();
    });
}

} // namespace

int main(int argc, char *argv[]) {
    // First of all: a SIGINT or SIGTERM from here on is a stop (exit 130), never a kill.
    SignalStop::install();
    ignoreFileSizeSignal();
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);

    const ParseResult parsed = parseArguments(arguments);
    if (!parsed.error.isEmpty()) {
        message(parsed.error);
        std::fputs(qPrintable(usageText()), stderr);
        std::fputs("Try 'orvn16-play --help' for more.\n", stderr);
        return ExitBadInput;
    }
    const PlayOptions &options = parsed.options;
    if (options.mode == PlayOptions::Mode::Help) {
        std::fputs(qPrintable(helpText()), stdout);
        return ExitDone;
    }
    if (options.mode == PlayOptions::Mode::Version) {
        std::fputs(qPrintable(versionText()), stdout);
        return ExitDone;
    }

    QCoreApplication app(argc, argv);
    SignalStop signalStop;
    MotionEngine engine;
    BoardConnection &connection = engine.connection();
    connection.setStallLimitMs(options.stallTimeoutMs);

    if (options.mode == PlayOptions::Mode::Scan)
        return scan(connection);

    // The file is read and checked before any port is touched.
    SequenceFile file;
    QStringList lines;
    if (options.mode == PlayOptions::Mode::Play) {
        const int read = readLines(options.file, file, lines);
        if (read != ExitDone)
            return read;
        QString refusal = nulCheck(options.file, lines);
        if (refusal.isEmpty() && options.strict)
            refusal = strictCheck(options.file, lines);
        if (!refusal.isEmpty()) {
            message(refusal);
            return ExitBadInput;
        }
        if (lines.isEmpty() && options.exportFolder.isEmpty()) {
            message(
                QStringLiteral("%1 has no lines: nothing to play").arg(nativePath(options.file)));
            return ExitDone;
        }
    }
    if (SignalStop::raised())
        return ExitInterrupted;

    const ChannelModel &channels = engine.channels();
    const ChannelSetupRead setup = readSavedChannelSetup(engine.channels());
    if (setup.limitsUnknown()) {
        message(unknownLimits(setup));
        return ExitBadInput;
    }
    if (options.mode == PlayOptions::Mode::Play) {
        clampLines(options.file, lines, channels);
        if (const auto split = splitFrameBeyondLimits(lines, channels, options.loop)) {
            message(QStringLiteral("%1, lines %2: the file is refused")
                        .arg(nativePath(options.file), splitFrameText(*split)));
            return ExitBadInput;
        }
    }
    if (options.mode == PlayOptions::Mode::Send) {
        QStringList texts;
        for (const QByteArray &text : options.texts)
            texts << channels.clampCommands(QString::fromUtf8(text));
        if (const auto split = splitFrameBeyondLimits(texts, channels, false)) {
            message(QStringLiteral("--send texts %1: nothing is sent").arg(splitFrameText(*split)));
            return ExitBadInput;
        }
    }
    if (!options.exportFolder.isEmpty())
        return exportSketchCommand(options, file, lines, channels);
    const QByteArray homeLine = options.home ? channels.homeLine().toLatin1() : QByteArray();
    if (options.home && homeLine.isEmpty()) {
        message(QStringLiteral("--home: no channel is set up, so there is no home to send"));
        if (options.mode == PlayOptions::Mode::Send && options.texts.isEmpty())
            return ExitDone;
    }

    const SavedSettings saved = readSavedSettings();
    const int opened = openBoard(connection, options, saved);
    if (opened != ExitDone)
        return opened;
    const QString board = boardName(connection);

    StatusOutput status(stdout, StatusOutput::styleFor(stdout, options.quiet));
    StatusOutput *shownStatus = &status;
    Ending end(connection, shownStatus);
    Player player(engine, lines, file,
                  options.interval.value_or(saved.interval.value_or(defaultInterval)), options.loop,
                  status);

    // Stop at once: what waits in the library's queue is dropped, the port closes.
    QObject::connect(&signalStop, &SignalStop::stopRequested, &app, [&] {
        player.stop();
        end(ExitInterrupted);
    });
    QObject::connect(&player, &Player::finished, &app, [&] { end(ExitDone); });
    QObject::connect(&player, &Player::lineRefused, &app,
                     [&](int line, const QString &text, MotionEngine::Refusal why, int channel) {
                         end(ExitBadInput,
                             QStringLiteral("%1, line %2: %3 was not sent: %4; "
                                            "playing stops there")
                                 .arg(nativePath(options.file))
                                 .arg(line + 1)
                                 .arg(StatusOutput::printable(text), refusalReason(why, channel)));
                     });
    QObject::connect(&engine, &MotionEngine::timedLineStretched, &app,
                     [](int line, int requestedMs, int durationMs) {
                         message(QStringLiteral("line %1: T%2 is too short for the channels' "
                                                "speed and acceleration; it takes T%3")
                                     .arg(line + 1)
                                     .arg(requestedMs)
                                     .arg(durationMs));
                     });
    // Gone, or taken nothing for the --timeout: the connection is closed already.
    QObject::connect(&connection, &BoardConnection::lost, &app, [&](int, const QString &reason) {
        player.stop();
        end(ExitNoBoard,
            QStringLiteral("lost the board on %1: %2").arg(board, StatusOutput::printable(reason)));
    });

    // A text the library refused (the board takes texts more slowly than they come) never
    // reaches the board: what follows would not be what was asked for, and the backlog would
    // take long to drain. Stop, exit 1. Queued: the refusal comes from inside a send.
    QObject::connect(
        &connection, &BoardConnection::textRefused, &app,
        [&](const QByteArray &text, const QString &reason) {
            player.stop();
            end(ExitNoBoard,
                QStringLiteral("%1 was not sent: the board on %2 is not keeping up (%3)")
                    .arg(StatusOutput::printable(QString::fromUtf8(text)), board,
                         StatusOutput::printable(reason)));
        },
        Qt::QueuedConnection);

    // A signal that came while the port was being opened: stop before sending anything.
    if (SignalStop::raised()) {
        connection.close();
        return ExitInterrupted;
    }
    if (options.mode == PlayOptions::Mode::Send) {
        QList<QByteArray> texts = options.texts;
        clampTexts(texts, channels);
        if (!homeLine.isEmpty())
            texts.prepend(homeLine);
        QMetaObject::invokeMethod(
            &app, [&engine, texts, &end] { sendNext(engine, texts, 0, end); },
            Qt::QueuedConnection);
    } else if (!homeLine.isEmpty()) {
        QMetaObject::invokeMethod(
            &app, [&] { sendHomeThen(engine, homeLine, end, [&] { player.start(); }); },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            &app, [&] { player.start(); }, Qt::QueuedConnection);
    }
    const int exitCode = app.exec();
    return SignalStop::raised() ? int(ExitInterrupted) : exitCode;
}
