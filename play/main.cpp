// orvn16-play: plays a sequence file, sends texts or looks for boards, without a window.
#include "AtomicFile.h"
#include "BoardScan.h"
#include "InputFile.h"
#include "PlayOptions.h"
#include "Player.h"
#include "SavedSettings.h"
#include "SequenceFile.h"
#include "ServoCommand.h"
#include "SignalStop.h"
#include "StallWatch.h"
#include "StatusOutput.h"
#include "WireWait.h"
#include "kxlink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

using namespace play;

namespace {

void message(const QString &text) {
    std::fputs(qPrintable(QStringLiteral("orvn16-play: ") + text + QLatin1Char('\n')), stderr);
}

// The library's reason, which names the device: control characters escaped for the terminal.
QString libraryError() {
    return StatusOutput::printable(QString::fromUtf8(kx_last_error()));
}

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
// ExitDone with the port open and `device` naming it, or the exit code after a message.
int openBoard(const PlayOptions &options, const SavedSettings &saved, QString &device) {
    if (!options.device.isEmpty()) {
        // A relative path is taken against the current folder.
        if (kx_open(QFile::encodeName(options.device).constData(), boardBaud) != KX_OK) {
            message(libraryError());
            return ExitNoBoard;
        }
        device = nativePath(QFileInfo(options.device).absoluteFilePath());
        return ExitDone;
    }
    const int port = options.port.value_or(saved.port.value_or(autoPort));
    int opened = port;
    if (port == autoPort) {
        const QList<int> found = scanForBoards(ScanEnd::KeepFirst, &SignalStop::raised);
        if (SignalStop::raised())
            return ExitInterrupted;
        if (found.isEmpty()) {
            message(QStringLiteral("no board found on ports %1 to %2")
                        .arg(firstScanPort)
                        .arg(lastScanPort));
            return ExitNoBoard;
        }
        opened = found.front();
    } else {
        if (kx_init(static_cast<int16_t>(port), boardBaud) != KX_OK) {
            message(QStringLiteral("cannot open port %1: %2").arg(port).arg(libraryError()));
            return ExitNoBoard;
        }
        // The window's pause after opening a chosen port.
        QThread::msleep(1);
    }
    const QString path = QFile::decodeName(kx_port_path(static_cast<int16_t>(opened)));
    device = path.isEmpty() ? QStringLiteral("port %1").arg(opened)
                            : QStringLiteral("port %1 (%2)").arg(opened).arg(nativePath(path));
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

// The one way out of the event loop. The first call decides; once a stop has been asked for,
// every way out is the stop: what waits is dropped, the port closes, the code is 130.
class Ending {
public:
    explicit Ending(StatusOutput *&status) : m_status(status) {}

    void operator()(int exitCode, const QString &failure = QString()) {
        if (m_done)
            return;
        m_done = true;
        if (SignalStop::raised()) {
            kx_drop();
            exitCode = ExitInterrupted;
        } else if (exitCode != ExitDone) {
            kx_drop();
        }
        kx_exit(); // lets what the system holds go out
        if (m_status)
            m_status->finish();
        if (!failure.isEmpty() && exitCode != ExitInterrupted)
            message(failure);
        QCoreApplication::exit(exitCode);
    }
    bool done() const { return m_done; }

private:
    StatusOutput *&m_status;
    bool m_done = false;
};

// Sends the texts one after the other, each once the one before it has left the library's
// queue, so that none is replaced by a later one for the same channel.
void sendNext(const QList<QByteArray> &texts, qsizetype index, Ending &end) {
    if (end.done())
        return;
    if (SignalStop::raised() || index == texts.size()) {
        end(ExitDone);
        return;
    }
    uint32_t ticket = 0;
    const int32_t result = kx_queue(texts.at(index).constData(), &ticket);
    if (result < 0 && result != KX_ERR_TIMEOUT) {
        end(ExitNoBoard, libraryError());
        return;
    }
    whenTextLeft(QCoreApplication::instance(), ticket, [texts, index, &end](int32_t left) {
        if (left < 0 && !SignalStop::raised()) {
            end(ExitNoBoard, libraryError());
            return;
        }
        sendNext(texts, index + 1, end);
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

    if (options.mode == PlayOptions::Mode::Scan)
        return scan();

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
        if (lines.isEmpty()) {
            message(
                QStringLiteral("%1 has no lines: nothing to play").arg(nativePath(options.file)));
            return ExitDone;
        }
    }
    if (SignalStop::raised())
        return ExitInterrupted;

    const SavedSettings saved = readSavedSettings();
    QString device;
    const int opened = openBoard(options, saved, device);
    if (opened != ExitDone)
        return opened;

    StatusOutput status(stdout, StatusOutput::styleFor(stdout, options.quiet));
    StatusOutput *shownStatus = &status;
    Ending end(shownStatus);
    Player player(lines, file, options.interval.value_or(saved.interval.value_or(defaultInterval)),
                  options.loop, status);
    StallWatch stallWatch(options.stallTimeoutMs);

    // Stop at once: what waits in the library's queue is dropped, the port closes.
    QObject::connect(&signalStop, &SignalStop::stopRequested, &app, [&] {
        player.stop();
        end(ExitInterrupted);
    });
    QObject::connect(&player, &Player::finished, &app, [&](int exitCode, const QString &error) {
        end(exitCode, error.isEmpty() ? error : StatusOutput::printable(error));
    });
    QObject::connect(&stallWatch, &StallWatch::stalled, &app, [&] {
        player.stop();
        end(ExitNoBoard, QStringLiteral("the board on %1 has taken nothing for %2 s: it is lost")
                             .arg(device)
                             .arg(options.stallTimeoutMs / 1000.0));
    });

    // A signal that came while the port was being opened: stop before sending anything.
    if (SignalStop::raised()) {
        kx_exit();
        return ExitInterrupted;
    }
    stallWatch.start();
    if (options.mode == PlayOptions::Mode::Send)
        QMetaObject::invokeMethod(
            &app, [&] { sendNext(options.texts, 0, end); }, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(
            &app, [&] { player.start(); }, Qt::QueuedConnection);
    const int exitCode = app.exec();
    return SignalStop::raised() ? int(ExitInterrupted) : exitCode;
}
