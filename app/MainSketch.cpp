// Operate > Export sketch...: the command list as an Arduino sketch that plays it without the PC,
// with the window's interval, loop setting, baud rate and channel set-up.
#include "Main.h"

#include "ChannelModel.h"
#include "CommandList.h"
#include "Dialogs.h"
#include "Exception.h"
#include "FolderDialog.h"
#include "MotionEngine.h"
#include "ResManager.h"
#include "SequenceFile.h"
#include "ServoCommand.h"
#include "SketchExport.h"
#include "StrToInt.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Looks a text up under its key, with the English wording as the default handed to the lookup;
// without a manager the English is returned as it is. The wording is decoded as UTF-8, the key as
// Latin-1, so keys stay plain ASCII.
QString sketchText(const TResManager *manager, const char *key, const char *english) {
    const QString text = QString::fromUtf8(english);
    return manager ? manager->GetText(QString::fromLatin1(key), text) : text;
}

// Fills the single %s of the flash and RAM texts with use against capacity: 5000 of 30000 gives
// "5000 / 30000".
QString figures(int used, int room) {
    return QStringLiteral("%1 / %2").arg(used).arg(room);
}

// "2, 3" for the 0-based texts 1 and 2.
QString lineNumbers(const QList<qsizetype> &texts) {
    QStringList numbers;
    for (const qsizetype k : texts)
        numbers << QString::number(k + 1);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

void TMainForm::Menu_Operate_ExportSketchClick(QObject *) {
    // A new folder may be typed: the export makes it.
    const QString folder = chooseFolderToMake(
        this, sketchText(ResManager, "$SketchFolderTitle", "Folder for the Arduino sketch"));
    // An empty folder ends the command without a message.
    if (!folder.isEmpty())
        exportSketchTo(folder);
}

// A channel whose stored limits could not be read gets no position from the window, and none
// from a sketch either: the export is refused, as orvn16-play refuses it.
int TMainForm::lineChannelWithUnknownLimits() const {
    // Goes through the lines in list order and through each command a line addresses, since one
    // line can move several channels. The first channel with unknown limits ends the search, so
    // the message names one channel even when several are affected.
    for (int k = 0; k < m_commands->lineCount(); ++k)
        for (const AddressedCommand &command : addressedCommands(m_commands->lineText(k)))
            if (m_engine->limitsUnknown(command.channel))
                return command.channel;
    // Channel 0 is a valid find, so "none" has to be negative and the caller tests for >= 0.
    return -1;
}

// Gathers the window's state into one request, lets exportSketch do the work and turns its result
// into a single message box. The limits are checked first, before anything is collected or handed
// over for writing.
void TMainForm::exportSketchTo(const QString &folder) {
    if (const int channel = lineChannelWithUnknownLimits(); channel >= 0) {
        ShowMessage(substituteArg(sketchText(ResManager, "$SketchLimitsUnknown",
                                             "Channel %s: its limits could not be read; nothing "
                                             "was written."),
                                  QString::number(channel)));
        return;
    }
    SketchRequest request;
    for (int k = 0; k < m_commands->lineCount(); ++k)
        request.lines << m_commands->lineText(k);
    // The same object gives the engine its wire bytes for list lines, so the export has the file's
    // encoding at hand as well.
    request.file = *m_sequenceFile;
    // An interval of 0 means no ticks in the window, but the sketch gets a positive one: 0 becomes
    // 500 ms, 20 stays 20.
    request.intervalMs = CmdInterval > 0 ? CmdInterval : 500;
    request.loop = CmdLoopRun;
    const int baud = StrToInt(ComboBoxBaud->Text());
    // A rate of zero or below falls back to 9600; 115200 is passed on unchanged.
    request.baud = baud > 0 ? baud : 9600;
    request.channels = *m_channels;
    const QString opened = OpenDialog1->FileName();
    // Only the last part of the path is passed on: "/tmp/wave.txt" gives "wave.txt". With no
    // opened file a fixed English phrase stands in, which is not looked up in the language table.
    request.fileName =
        opened.isEmpty() ? QStringLiteral("the orvn16 command list") : QFileInfo(opened).fileName();
    request.folder = folder;
    const SketchResult result = exportSketch(request);

    const QString shownFolder = QDir::toNativeSeparators(folder);
    // Both size texts are built before the status is known because two outcomes, written and too
    // large, show them; the others ignore them.
    const QString flash = substituteArg(sketchText(ResManager, "$SketchFlash", "Flash: %s bytes"),
                                        figures(result.size.flashBytes, unoFlashBytes));
    const QString ram = substituteArg(sketchText(ResManager, "$SketchRam", "RAM: %s bytes"),
                                      figures(result.size.ramBytes, unoRamBytes));
    QString message;
    // There is no default here: a status added without its own case would leave the message empty
    // and still open the box.
    switch (result.status) {
    case SketchResult::Status::Written:
        message = substituteArg(sketchText(ResManager, "$SketchWritten", "Sketch written: %s"),
                                QDir::toNativeSeparators(result.folder.inoPath)) +
                  u'\n' + flash + u'\n' + ram;
        break;
    case SketchResult::Status::NoLines:
        message = sketchText(ResManager, "$SketchNoLines",
                             "The command list is empty: nothing to export.");
        break;
    case SketchResult::Status::NulByte:
        // The line number is shown as it comes in the result, unlike the split-frame indices
        // below, which count from 0 and go through lineNumbers.
        message = substituteArg(sketchText(ResManager, "$SketchNulLine",
                                           "Line %s holds a NUL byte and cannot be sent; nothing "
                                           "was written."),
                                QString::number(result.line));
        break;
    case SketchResult::Status::SplitFrame:
        message = substituteArg(sketchText(ResManager, "$SketchSplitFrame",
                                           "Lines %s run together on the wire into one command "
                                           "beyond a channel's limits; nothing was written."),
                                lineNumbers(result.split.texts)) +
                  u'\n' + result.split.frame;
        break;
    case SketchResult::Status::TooLarge:
        message = sketchText(ResManager, "$SketchTooLarge",
                             "The sequence does not fit an Arduino Uno; nothing was written.") +
                  u'\n' + flash + u'\n' + ram;
        break;
    case SketchResult::Status::FolderRefused:
        // What detail holds depends on this second status: the name complained of, the link's name
        // within the folder, or an optional further explanation.
        switch (result.folder.status) {
        case FolderWrite::Status::BadName:
            message = substituteArg(
                sketchText(ResManager, "$SketchBadName",
                           "The Arduino IDE needs a folder name of letters, digits, _, - and ., "
                           "starting with a letter or digit: %s"),
                result.folder.detail);
            break;
        case FolderWrite::Status::OtherFiles:
            message = substituteArg(sketchText(ResManager, "$SketchOtherFiles",
                                               "The folder %s holds other files; choose an empty "
                                               "folder."),
                                    shownFolder);
            break;
        case FolderWrite::Status::SketchIsALink:
            message = substituteArg(
                sketchText(ResManager, "$SketchIsALink",
                           "%s is a symbolic link; the sketch is never "
                           "written through one. Remove the link or choose "
                           "another folder."),
                QDir::toNativeSeparators(QDir(folder).filePath(result.folder.detail)));
            break;
        // Every other folder status ends here with the general text, so a new one still gets a
        // usable message.
        default:
            message = substituteArg(
                sketchText(ResManager, "$SketchNotWritten", "Cannot write the sketch in %s."),
                shownFolder);
            // The check keeps an empty detail from adding a blank line.
            if (!result.folder.detail.isEmpty())
                message += u'\n' + result.folder.detail;
            break;
        }
        break;
    }
    ShowMessage(message);
}
