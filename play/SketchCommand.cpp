// orvn16-play --export-sketch.
#include "SketchCommand.h"

#include "SavedSettings.h"
#include "SketchExport.h"
#include "StatusOutput.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace play {

namespace {

// Exports a sequence that is already read and checked as an Arduino sketch, and turns the outcome
// into messages and an exit code. The command gathers the lines, the options and the window's
// saved settings into one request, hands it to exportSketch and switches on the returned status.
// Success is reported on standard output; refusals go to standard error, two of them worded by
// helpers of their own.
void message(const QString &text) {
    std::fputs(qPrintable(QStringLiteral("orvn16-play: ") + text + QLatin1Char('\n')), stderr);
}

// Quotes a path for a message. printable() escapes control characters and doubles backslashes, so
// a name cannot move the cursor.
QString nativePath(const QString &path) {
    return QLatin1Char('\'') + StatusOutput::printable(QDir::toNativeSeparators(path)) +
           QLatin1Char('\'');
}

// What write.detail holds depends on the status: a path for OtherFiles and SketchIsALink, which is
// quoted, but a reason for CannotWrite, which is only escaped.
QString folderRefusal(const QString &folder, const FolderWrite &write) {
    const QString name = nativePath(folder);
    switch (write.status) {
    case FolderWrite::Status::BadName:
        return QStringLiteral("cannot export to %1: the Arduino IDE needs a folder name of "
                              "letters, digits, '_', '-' and '.', starting with a letter or "
                              "digit, at most 63 characters")
            .arg(name);
    case FolderWrite::Status::NotAFolder:
        return QStringLiteral("cannot export to %1: it is not a folder").arg(name);
    case FolderWrite::Status::OtherFiles:
        return QStringLiteral("cannot export to %1: the folder holds other files (%2)")
            .arg(name, nativePath(write.detail));
    case FolderWrite::Status::SketchIsALink:
        return QStringLiteral("cannot export to %1: %2 is a symbolic link; the sketch is never "
                              "written through one")
            .arg(name, nativePath(write.detail));
    case FolderWrite::Status::CannotWrite:
    case FolderWrite::Status::Written:
        break;
    }
    // Both values go into one arg() call: with chained calls, a "%2" in the folder's name would be
    // replaced by the detail.
    return QStringLiteral("cannot export to %1: %2")
        .arg(name, StatusOutput::printable(write.detail));
}

// As the player refuses such a file before it plays it; within the limits, the channel has a
// speed or an acceleration. One arg() call: a "%1" in the file's name stays as it is.
QString splitFrameRefusal(const QString &file, const CommandAcrossTexts &split,
                          const ChannelModel &channels) {
    // split.texts counts from 0 and the message from 1, so indices 2 and 3 read "3, 4".
    QStringList numbers;
    for (const qsizetype k : split.texts)
        numbers << QString::number(k + 1);
    bool beyondLimits = false;
    // Called for its flag alone; the clamped text is dropped. A frame that clamping changes is
    // past the position limits, otherwise speed or acceleration is named as the cause.
    channels.clampCommands(split.frame, &beyondLimits);
    return (beyondLimits ? QStringLiteral("%1, lines %2 run together on the wire into %3, beyond "
                                          "the limits of channel %4: the file is refused")
                         : QStringLiteral(
                               "%1, lines %2 run together on the wire into %3, a jump "
                               "past the speed or acceleration of channel %4: the file is refused"))
        .arg(nativePath(file), numbers.join(QStringLiteral(", ")),
             StatusOutput::printable(split.frame), QString::number(split.command.channel));
}

} // namespace

int exportSketchCommand(const PlayOptions &options, const SequenceFile &file,
                        const QStringList &lines, const ChannelModel &channels) {
    const SavedSettings saved = readSavedSettings();
    SketchRequest request;
    request.lines = lines;
    request.file = file;
    // --interval wins over the saved value, and defaultInterval is the last resort: with 200 saved
    // and no option given, the sketch gets 200 ms; with neither, 500.
    request.intervalMs = options.interval.value_or(saved.interval.value_or(defaultInterval));
    request.loop = options.loop;
    // The sketch follows the window's saved baud rate, whereas playing opens the port at 9600
    // whatever is saved.
    request.baud = saved.baud.value_or(9600);
    request.channels = channels;
    request.fileName = QFileInfo(options.file).fileName();
    request.folder = options.exportFolder;
    const SketchResult result = exportSketch(request);
    switch (result.status) {
    case SketchResult::Status::Written:
        if (!options.quiet)
            std::printf("%s: flash %d of %d bytes, RAM %d of %d bytes\n",
                        qPrintable(nativePath(result.folder.inoPath)), result.size.flashBytes,
                        unoFlashBytes, result.size.ramBytes, unoRamBytes);
        return ExitDone;
    // An empty file is a refusal here, exit code 2, though playing one ends with ExitDone; main()
    // lets it through when an export folder is given.
    case SketchResult::Status::NoLines:
        message(QStringLiteral("%1 has no lines: nothing to export").arg(nativePath(options.file)));
        break;
    case SketchResult::Status::NulByte:
        message(QStringLiteral("%1, line %2 holds a NUL byte: it cannot be sent")
                    .arg(nativePath(options.file), QString::number(result.line)));
        break;
    case SketchResult::Status::SplitFrame:
        message(splitFrameRefusal(options.file, result.split, channels));
        break;
    case SketchResult::Status::TooLarge:
        message(QStringLiteral("%1 does not fit an Arduino Uno: the sketch needs %2 bytes of "
                               "flash (%3 there) and %4 bytes of RAM (%5 there); nothing written")
                    .arg(nativePath(options.file), QString::number(result.size.flashBytes),
                         QString::number(unoFlashBytes), QString::number(result.size.ramBytes),
                         QString::number(unoRamBytes)));
        break;
    case SketchResult::Status::FolderRefused:
        message(folderRefusal(options.exportFolder, result.folder));
        break;
    }
    // Every case that breaks out of the switch has printed its reason and shares this code, even a
    // folder that could not be written.
    return ExitBadInput;
}

} // namespace play
