// Operate > Export sketch...: the list as it stands, with the window's interval and loop
// setting, written as an Arduino sketch; refusals said in a message with nothing written.
#include "Main.h"
#include "RecordedWindowFixture.h"

#include "CommandList.h"
#include "DiskFaults.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the user met in the folder dialog after typing `name` into it.
struct FolderDialogAnswer {
    bool shown = false;
    bool chooseEnabled = false;
    QString warning; // a message box the dialog showed instead of closing
};

// Answers the folder dialog the next Export sketch... opens, while the returned timer lives:
// shows `folder`, types `name` and presses Return once Choose can be pressed (`expectChoose`;
// else once the name is judged); a dialog still open after that is cancelled, and any message
// box of its own closed.
std::unique_ptr<QTimer> answerFolderDialog(const QString &folder, const QString &name,
                                           bool expectChoose, FolderDialogAnswer *answer) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    auto typed = std::make_shared<bool>(false);
    QObject::connect(timer.get(), &QTimer::timeout, [=] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            answer->warning = box->text();
            box->reject();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        if (*typed) {
            dialog->reject();
            return;
        }
        *typed = true;
        answer->shown = true;
        dialog->setDirectory(folder);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QPushButton *choose = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!edit || !choose)
            return;
        edit->setFocus();
        QTest::keyClicks(edit, name);
        // Qt's dialog judges the name again as its folder listing comes in.
        if (expectChoose)
            answer->chooseEnabled = QTest::qWaitFor([&] { return choose->isEnabled(); });
        else
            QCoreApplication::processEvents();
        answer->chooseEnabled = choose->isEnabled();
        // Queued: a message box the dialog shows waits in an event loop of its own, where this
        // timer closes it.
        QMetaObject::invokeMethod(
            edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); }, Qt::QueuedConnection);
    });
    timer->start();
    return timer;
}

} // namespace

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

    // Export sketch... takes a folder typed as a new name and makes it; only the last level is
    // made, as orvn16-play makes it.
    void typedNewFolderIsMade_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("written");
        QTest::newRow("a new folder") << "robot" << true;
        QTest::newRow("a new folder in a missing one") << "none/robot" << false;
    }
    void typedNewFolderIsMade() {
        QFETCH(QString, name);
        QFETCH(bool, written);
        RecordedWindowFixture fx;
        TMainForm &w = fx.start();
        w.Commands().setText("#00P1500!\r\n");
        QTemporaryDir dir;
        const QStringList before =
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        FolderDialogAnswer answer;
        const auto answering = answerFolderDialog(dir.path(), name, written, &answer);
        w.Menu_Operate_ExportSketch->trigger();
        QVERIFY(answer.shown);
        if (!written) {
            QVERIFY(!answer.chooseEnabled);
            QVERIFY(!answer.warning.isEmpty()); // Qt's own "Directory not found"
            QVERIFY(fx.messages.isEmpty());
            QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
            return;
        }
        QVERIFY(answer.chooseEnabled);
        QCOMPARE(answer.warning, QString());
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages.front().text.startsWith(QLatin1String("Sketch written: ")),
                 qPrintable(fx.messages.front().text));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("robot/robot.ino"))));
    }

    // Lines that run together on the wire into a command beyond a channel's limits are refused
    // with nothing written, as orvn16-play refuses the file.
    void linesRunningTogetherBeyondLimitsRefused() {
        RecordedWindowFixture fx;
        fx.writeRegistry(WindowFixture::standardValues() + channelsSection());
        TMainForm &w = fx.start();
        fx.messages.clear();
        w.Commands().setText("#00P1500!\r\n#03P\r\n2400!\r\n");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("robot"));
        w.exportSketchTo(folder);
        QCOMPARE(fx.messageTexts(),
                 QStringList{"Lines 2, 3 run together on the wire into one command beyond a "
                             "channel's limits; nothing was written.\n#03P2400!"});
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A sketch that cannot be written whole is reported, and the one written before stays.
    void failedWriteKeepsTheOldSketch() {
        RecordedWindowFixture fx;
        TMainForm &w = fx.start();
        w.Commands().setText("#00P1500!\r\n");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("robot"));
        w.exportSketchTo(folder);
        const QString ino = folder + QStringLiteral("/robot.ino");
        const QByteArray old = readBytes(ino);
        QVERIFY(!old.isEmpty());
        QString longer;
        for (int k = 0; k < 100; ++k) // short: buffered whole until it is committed
            longer += QStringLiteral("#00P%1!\r\n").arg(1000 + k);
        w.Commands().setText(longer);
        fx.messages.clear();
        {
            const DiskFaults::FileSizeLimit limit(old.size() + 512);
            QVERIFY(limit.isSet());
            w.exportSketchTo(folder);
        }
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages.front().text.startsWith(
                     QStringLiteral("Cannot write the sketch in %1.\n%2: ").arg(folder, ino)),
                 qPrintable(fx.messages.front().text));
        QCOMPARE(readBytes(ino), old);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"robot.ino"});
    }

    // A link in the sketch's place is never written through.
    void sketchThatIsALinkRefused() {
        RecordedWindowFixture fx;
        TMainForm &w = fx.start();
        w.Commands().setText("#00P1500!\r\n");
        QTemporaryDir dir;
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        const QString folder = dir.filePath(QStringLiteral("robot"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::link(notes, folder + QStringLiteral("/robot.ino")));
        w.exportSketchTo(folder);
        QCOMPARE(fx.messageTexts(),
                 QStringList{folder + QStringLiteral("/robot.ino is a symbolic link; the sketch is "
                                                     "never written through one. Remove the link "
                                                     "or choose another folder.")});
        QCOMPARE(readBytes(notes), QByteArray("kept"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/robot.ino")).isSymLink());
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
