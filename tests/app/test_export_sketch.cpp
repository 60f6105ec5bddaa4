// Operate > Export sketch...: the list as it stands, with the window's interval and loop
// setting, written as an Arduino sketch; refusals said in a message with nothing written.
#include "Main.h"
#include "RecordedWindowFixture.h"

#include "CommandList.h"

#include <QtTest>

// Exports the command list as an Arduino sketch into temporary folders and checks both the files
// on disk and the one message the user gets. The tests set the list, interval and loop flag on a
// started window, then call exportSketchTo() with a folder path instead of going through the menu
// item, whose place and text are checked separately. A refused export must leave the disk as it
// was.
class TestExportSketch : public QObject {
    Q_OBJECT

private slots:
    // After Record, in the group of added items.
    void itemAfterRecord() {
        RecordedWindowFixture fx;
        TMainForm &w = fx.start();
        QCOMPARE(w.Menu_Operate_ExportSketch->text(), QStringLiteral("Export sketch..."));
        const QList<QObject *> menus = w.Menu_Operate_Record->associatedObjects();
        QVERIFY(!menus.isEmpty());
        const QList<QAction *> items = qobject_cast<QWidget *>(menus.front())->actions();
        // indexOf() gives -1 when the item is not in the menu, hence the check before its
        // neighbour is looked up. value() returns null past the end, so a missing neighbour fails
        // the comparison instead of reading out of range.
        const qsizetype record = items.indexOf(w.Menu_Operate_Record);
        QVERIFY(record >= 0);
        QCOMPARE(items.value(record + 1), w.Menu_Operate_ExportSketch);
    }

    void writesTheListAsItStands() {
        RecordedWindowFixture fx;
        TMainForm &w = fx.start();
        w.CmdInterval = 250;
        w.CmdLoopRun = true;
        // The T400 after the second command is its move time: the sketch notes that line as "over
        // 400 ms" and shows the command without it.
        w.Commands().setText("#00P1500!\r\n#00P0900!T400\r\n");
        QTemporaryDir dir;
        // The folder does not exist yet; the export makes it and names the sketch after it,
        // robot/robot.ino.
        w.exportSketchTo(dir.filePath(QStringLiteral("robot")));
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages.front().text.startsWith(QLatin1String("Sketch written: ")),
                 qPrintable(fx.messages.front().text));
        QFile ino(dir.filePath(QStringLiteral("robot/robot.ino")));
        QVERIFY(ino.open(QIODevice::ReadOnly));
        const QByteArray text = ino.readAll();
        QVERIFY(text.contains("2 lines, one every 250 ms, over and over"));
        QVERIFY(text.contains("// line 2, over 400 ms: #00P0900!"));
        QCOMPARE(KxRecorder::calls(), QStringList()); // nothing went to a board
    }

    void refusalSaidNothingWritten() {
        RecordedWindowFixture fx;
        TMainForm &w = fx.start();
        w.Commands().setText("#00P1500!\r\n");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("robot"));
        // The folder is made beforehand and holds a file that is no sketch, which is the reason
        // for the refusal. Afterwards that file must still be the only one there.
        QVERIFY(QDir().mkdir(folder));
        QFile other(folder + QStringLiteral("/notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        w.exportSketchTo(folder);
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages.front().text.contains(QLatin1String("holds other files")),
                 qPrintable(fx.messages.front().text));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"notes.txt"});
    }

    // Limits stored but unreadable fail closed in a sketch as at the board: nothing is written.
    void channelWithUnknownLimitsWritesNothing() {
        RecordedWindowFixture fx;
        // The stray line in the stored settings is what makes the channel limits unreadable.
        fx.writeRegistry(WindowFixture::standardValues() + QStringLiteral("a stray line\r\n") +
                         channelsSection(false));
        TMainForm &w = fx.start();
        // Drops whatever was reported at start, so the comparison below sees the export's message
        // alone.
        fx.messages.clear();
        w.Commands().setText("#03P2400!\r\n");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("robot"));
        w.exportSketchTo(folder);
        QCOMPARE(fx.messageTexts(),
                 QStringList{"Channel 3: its limits could not be read; nothing was written."});
        // The check comes before any writing, so not even the folder is made.
        QVERIFY(!QFileInfo::exists(folder));
    }
};

QTEST_MAIN(TestExportSketch)
#include "test_export_sketch.moc"
