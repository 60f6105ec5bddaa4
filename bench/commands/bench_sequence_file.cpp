// Loading a 1,000,000-line sequence file into a shown plain-text editor, and saving it.
#include "CommandList.h"
#include "SequenceFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Each line takes 11 bytes with its CR LF, which the reserve relies on; k = 17 gives #01P0517!.
// The channel runs through 0 to 15 and the value through 500 to 2500.
QByteArray commandFile(int count) {
    QByteArray bytes;
    bytes.reserve(qsizetype(count) * 11);
    for (int k = 0; k < count; ++k)
        bytes += QStringLiteral("#%1P%2!\r\n")
                     .arg(k % 16, 2, 10, QLatin1Char('0'))
                     .arg(500 + k % 2001, 4, 10, QLatin1Char('0'))
                     .toLatin1();
    return bytes;
}

// Goes through nanoseconds because elapsed() would give whole milliseconds only.
double millisecondsSince(const QElapsedTimer &clock) {
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    // Has to come before QApplication, which picks its platform when constructed; a platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const int lines = 1000000;
    const QString input = dir.filePath("in.tvk");
    const QString output = dir.filePath("out.tvk");
    {
        // The inner scope closes the file, so that its data is flushed before the size is taken
        // and the first load reads it.
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(commandFile(lines)) < 0)
            return 1;
    }

    QPlainTextEdit editor;
    editor.resize(640, 480);
    editor.show();
    QCoreApplication::processEvents(); // the first show is not part of a load
    CommandList list(editor.document());
    SequenceFile sequence;

    std::printf("sequence file of %d lines (%lld bytes)\n", lines,
                static_cast<long long>(QFile(input).size()));
    // The first run fills an empty editor; the later ones also replace the million lines of the
    // run before.
    for (int run = 1; run <= 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        const QString text = sequence.read(input);
        const double read = millisecondsSince(clock);
        clock.restart();
        list.setText(text);
        const double set = millisecondsSince(clock);
        clock.restart();
        // Handles the events that setting the text left pending, so that painting is timed apart
        // from the change itself.
        QCoreApplication::processEvents();
        const double shown = millisecondsSince(clock);
        clock.restart();
        sequence.save(output, list);
        const double saved = millisecondsSince(clock);
        // Checked after the last clock reading, by file size and line count, not byte by byte.
        const bool same = QFile(output).size() == QFile(input).size() && list.lineCount() == lines;
        std::printf("  run %d: read %6.0f ms, into the editor %6.0f ms, first paint %5.0f ms, "
                    "save %6.0f ms%s\n",
                    run, read, set, shown, saved, same ? "" : "  (MISMATCH)");
    }
    return 0;
}
