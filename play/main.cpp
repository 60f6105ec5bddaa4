// orvn16-play: plays a sequence file, sends texts or looks for boards, without a window.
#include "AtomicFile.h"
#include "BoardScan.h"
#include "PlayOptions.h"
#include "Player.h"
#include "SavedSettings.h"
#include "SequenceFile.h"
#include "ServoCommand.h"
#include "SignalStop.h"
#include "StatusOutput.h"
#include "WireWait.h"
#include "kxlink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace play;

namespace {

// The port --device opens: the device library maps it through KXLINK_COM255.
constexpr int devicePort = 255;

void message(const QString &text) {
    std::fputs(qPrintable(QStringLiteral("orvn16-play: ") + text + QLatin1Char('\n')), stderr);
}

QString libraryError() {
    return QString::fromUtf8(kx_last_error());
}

QString nativePath(const QString &path) {
    return QLatin1Char('\'') + QDir::toNativeSeparators(path) + QLatin1Char('\'');
}

// Reads the file's lines; an empty optional (after a message) when it cannot be read.
std::optional<QStringList> readLines(const QString &path, SequenceFile &file) {
    const QFileInfo info(path);
    QString reason;
    if (!info.exists())
        reason = QStringLiteral("no such file");
    else if (info.isDir())
        reason = QStringLiteral("it is a folder");
    else if (!info.isReadable())
        reason = QStringLiteral("permission denied");
    if (reason.isEmpty()) {
        try {
            return sequenceLines(file.read(path));
        } catch (...) {
            reason = QStringLiteral("it cannot be read");
        }
    }
    message(QStringLiteral("cannot read %1: %2").arg(nativePath(path), reason));
    return std::nullopt;
}

// Empty when every line is position commands (or empty), else a message naming the line.
QString strictCheck(const QString &path, const QStringList &lines) {
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (!lines.at(k).isEmpty() && !isPositionCommands(lines.at(k)))
            return QStringLiteral("%1, line %2 is not position commands (#ccPpppp!): %3")
                .arg(nativePath(path))
                .arg(k + 1)
                .arg(StatusOutput::printable(lines.at(k)));
    }
    return {};
}

// Opens the board's port as chosen on the command line or saved by the window. Returns
// ExitDone with the port open, or the exit code after a message.
int openBoard(const PlayOptions &options, const SavedSettings &saved) {
    if (!options.device.isEmpty()) {
        qputenv(QByteArray("KXLINK_COM") + QByteArray::number(devicePort),
                QFile::encodeName(options.device));
        if (kx_init(devicePort, boardBaud) != KX_OK) {
            message(libraryError());
            return ExitNoBoard;
        }
        return ExitDone;
    }
    const int port = options.port.value_or(saved.port.value_or(autoPort));
    if (port == autoPort) {
        if (scanForBoards(ScanEnd::KeepFirst, &SignalStop::raised).isEmpty()) {
            if (SignalStop::raised())
                return ExitInterrupted;
            message(QStringLiteral("no board found on ports %1 to %2")
                        .arg(firstScanPort)
                        .arg(lastScanPort));
            return ExitNoBoard;
        }
        return ExitDone;
    }
    if (kx_init(static_cast<int16_t>(port), boardBaud) != KX_OK) {
        message(QStringLiteral("cannot open port %1: %2").arg(port).arg(libraryError()));
        return ExitNoBoard;
    }
    // The window's pause after opening a chosen port.
    QThread::msleep(1);
    return ExitDone;
}

int scan() {
    const QList<int> ports = scanForBoards(ScanEnd::CloseAll, &SignalStop::raised);
    if (SignalStop::raised())
        return ExitInterrupted;
    for (const int port : ports)
        std::printf("%d\n", port);
    std::fflush(stdout);
    return ports.isEmpty() ? ExitNoBoard : ExitDone;
}

// Sends the texts one after the other, each once the one before it has left the library's
// queue, so that none is replaced by a later one for the same channel.
void sendNext(const QList<QByteArray> &texts, qsizetype index) {
    if (index == texts.size()) {
        kx_exit(); // lets what the system holds go out
        QCoreApplication::exit(ExitDone);
        return;
    }
    const int32_t result = kx_exec(texts.at(index).constData());
    if (result < 0 && result != KX_ERR_TIMEOUT) {
        message(libraryError());
        kx_exit();
        QCoreApplication::exit(ExitNoBoard);
        return;
    }
    whenQueueEmpty(QCoreApplication::instance(), [texts, index](int32_t pending) {
        if (pending < 0) {
            message(libraryError());
            kx_exit();
            QCoreApplication::exit(ExitNoBoard);
            return;
        }
        sendNext(texts, index + 1);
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

// Sends the home line, then runs `next` once it has left the library's queue (so no later
// command for the same channel can take its place there).
void sendHomeThen(const QByteArray &homeLine, const std::function<void()> &next) {
    const int32_t result = kx_exec(homeLine.constData());
    if (result < 0 && result != KX_ERR_TIMEOUT) {
        message(libraryError());
        kx_exit();
        QCoreApplication::exit(ExitNoBoard);
        return;
    }
    whenQueueEmpty(QCoreApplication::instance(), [next](int32_t pending) {
        if (pending < 0) {
            message(libraryError());
            kx_exit();
            QCoreApplication::exit(ExitNoBoard);
            return;
        }
        next();
    });
}

} // namespace

int main(int argc, char *argv[]) {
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

    if (options.mode == PlayOptions::Mode::Scan)
        return scan();

    // The file is read and checked before any port is touched.
    SequenceFile file;
    QStringList lines;
    if (options.mode == PlayOptions::Mode::Play) {
        const std::optional<QStringList> read = readLines(options.file, file);
        if (!read)
            return ExitBadInput;
        lines = *read;
        if (options.strict) {
            const QString refusal = strictCheck(options.file, lines);
            if (!refusal.isEmpty()) {
                message(refusal);
                return ExitBadInput;
            }
        }
        if (lines.isEmpty()) {
            message(
                QStringLiteral("%1 has no lines: nothing to play").arg(nativePath(options.file)));
            return ExitDone;
        }
    }

    const ChannelModel channels = readChannelSetup();
    if (options.mode == PlayOptions::Mode::Play)
        clampLines(options.file, lines, channels);
    const QByteArray homeLine = options.home ? channels.homeLine().toLatin1() : QByteArray();
    if (options.home && homeLine.isEmpty()) {
        message(QStringLiteral("--home: no channel is set up, so there is no home to send"));
        if (options.mode == PlayOptions::Mode::Send && options.texts.isEmpty())
            return ExitDone;
    }

    const SavedSettings saved = readSavedSettings();
    const int opened = openBoard(options, saved);
    if (opened != ExitDone)
        return opened;

    StatusOutput status(stdout, StatusOutput::styleFor(stdout, options.quiet));
    Player player(lines, file, options.interval.value_or(saved.interval.value_or(defaultInterval)),
                  options.loop, status);

    // Stop at once: what waits in the library's queue is dropped, the port closes.
    QObject::connect(&signalStop, &SignalStop::stopRequested, &app, [&] {
        player.stop();
        kx_drop();
        kx_exit();
        status.finish();
        QCoreApplication::exit(ExitInterrupted);
    });
    QObject::connect(&player, &Player::finished, &app, [&](int exitCode, const QString &error) {
        kx_exit();
        status.finish();
        if (!error.isEmpty())
            message(error);
        QCoreApplication::exit(exitCode);
    });

    // A signal that came while the port was being opened: stop before sending anything.
    if (SignalStop::raised()) {
        kx_exit();
        return ExitInterrupted;
    }
    if (options.mode == PlayOptions::Mode::Send) {
        QList<QByteArray> texts = options.texts;
        if (!homeLine.isEmpty())
            texts.prepend(homeLine);
        QMetaObject::invokeMethod(
            &app, [texts] { sendNext(texts, 0); }, Qt::QueuedConnection);
    } else if (!homeLine.isEmpty()) {
        QMetaObject::invokeMethod(
            &app, [&] { sendHomeThen(homeLine, [&] { player.start(); }); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            &app, [&] { player.start(); }, Qt::QueuedConnection);
    }
    return app.exec();
}
