// orvn16-play --export-sketch as a user runs it: what it writes, and what it refuses without
// writing anything.
#include "DiskFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Channel 3 set up 1000..2000 at home 1500, at 1000 µs a second.
const QByteArray channel3WithSpeed = "\"Min3\"=dword:000003e8\n\"Max3\"=dword:000007d0\n"
                                     "\"Home3\"=dword:000005dc\n\"Speed3\"=dword:000003e8\n";

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The settings orvn16-play reads from `dir`'s own config folder, holding these channels.
bool writeChannels(const QTemporaryDir &dir, const QByteArray &channels) {
    return QDir().mkpath(dir.filePath(QStringLiteral("cfg/Tarvik"))) &&
           writeFile(dir.filePath(QStringLiteral("cfg/Tarvik/ORVN.reg")),
                     "Windows Registry Editor Version 5.00\n\n"
                     "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\n" +
                         channels);
}

// orvn16-play started with `arguments`, its settings in `dir`'s own config folder.
void startPlayer(QProcess &player, const QTemporaryDir &dir, const QStringList &arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("cfg")));
    player.setProcessEnvironment(environment);
    player.start(QStringLiteral(ORVN16_PLAY_PATH), arguments);
}

} // namespace

class TestSketchCommand : public QObject {
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void written();
    void failedWriteKeepsTheOldSketch();
    void writtenKeepsChannelsSpeed();
    void splitFrameRefusalNamesTheFile();
};

void TestSketchCommand::refused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("folderHolds"); // a file already in the folder; "@name": a link
                                              // to a file beside the folder
    QTest::addColumn<QString>("error");
    QTest::newRow("a NUL byte, named")
        << QByteArray("#00P1500!\r\nab\0c\r\n", 16) << QStringList{} << ""
        << "line 2 holds a NUL byte";
    QTest::newRow("a line --strict refuses")
        << QByteArray("#00P1500!\r\nhello\r\n") << QStringList{"--strict"} << ""
        << "line 2 is not position commands";
    QTest::newRow("an empty file") << QByteArray() << QStringList{} << ""
                                   << "nothing to export";
    QTest::newRow("a folder holding other files")
        << QByteArray("#00P1500!\r\n") << QStringList{} << "notes.txt"
        << "holds other files";
    QTest::newRow("a folder name the IDE refuses")
        << QByteArray("#00P1500!\r\n") << QStringList{"--export-sketch", "<dir>/my robot"} << ""
        << "folder name";
    QTest::newRow("a folder name ending in a newline")
        << QByteArray("#00P1500!\r\n") << QStringList{"--export-sketch", "<dir>/nl\n"} << ""
        << "folder name";
    QTest::newRow("a sketch that is a link, never written through")
        << QByteArray("#00P1500!\r\n") << QStringList{} << "@robot.ino"
        << "robot.ino' is a symbolic link";
    // Only the last level is made, as in the window.
    QTest::newRow("a folder in a folder that does not exist")
        << QByteArray("#00P1500!\r\n") << QStringList{"--export-sketch", "<dir>/none/robot"} << ""
        << "cannot make the folder";
}

void TestSketchCommand::refused() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, options);
    QFETCH(QString, folderHolds);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sequence = dir.filePath(QStringLiteral("sequence.tvk"));
    QVERIFY(writeFile(sequence, file));
    const QString folder = dir.filePath(QStringLiteral("robot"));
    const QString elsewhere = dir.filePath(QStringLiteral("notes.txt"));
    if (folderHolds.startsWith(u'@')) {
        QFile notes(elsewhere);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("kept");
        notes.close();
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::link(elsewhere, folder + QLatin1Char('/') + folderHolds.mid(1)));
    } else if (!folderHolds.isEmpty()) {
        QVERIFY(QDir().mkdir(folder));
        QFile other(folder + QLatin1Char('/') + folderHolds);
        QVERIFY(other.open(QIODevice::WriteOnly));
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QStringList inside = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (!options.contains(QStringLiteral("--export-sketch")))
        options << QStringLiteral("--export-sketch") << folder;
    options.replaceInStrings(QStringLiteral("<dir>"), dir.path());

    QProcess player;
    startPlayer(player, dir, options << sequence);
    QVERIFY(player.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(player.readAllStandardError());
    QCOMPARE(player.exitCode(), 2);
    QVERIFY2(err.contains(error), qPrintable(err));
    QCOMPARE(player.readAllStandardOutput(), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), inside);
    if (folderHolds.startsWith(u'@')) {
        QFile notes(elsewhere);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("kept"));
    }
}

// A sketch that cannot be written whole (here a file size limit, which the player inherits)
// fails with its reason and exit status 2, and the sketch written before stays as it was.
void TestSketchCommand::failedWriteKeepsTheOldSketch() {
    QTemporaryDir dir;
    const QString sequence = dir.filePath(QStringLiteral("wave.tvk"));
    const QString folder = dir.filePath(QStringLiteral("robot"));
    const auto exportFile = [&] {
        auto player = std::make_unique<QProcess>();
        startPlayer(*player, dir, {"--export-sketch", folder, sequence});
        player->waitForFinished(30000);
        return player;
    };
    QVERIFY(writeFile(sequence, "#00P1500!\r\n"));
    const auto first = exportFile();
    QCOMPARE(first->exitCode(), 0);
    QFile ino(folder + QStringLiteral("/robot.ino"));
    QVERIFY(ino.open(QIODevice::ReadOnly));
    const QByteArray old = ino.readAll();
    ino.close();

    QByteArray longer;
    for (int k = 0; k < 100; ++k) // short: buffered whole until it is committed
        longer += "#00P" + QByteArray::number(1000 + k) + "!\r\n";
    QVERIFY(writeFile(sequence, longer));
    std::unique_ptr<QProcess> second;
    {
        const DiskFaults::FileSizeLimit limit(old.size() + 512);
        QVERIFY(limit.isSet());
        second = exportFile();
    }
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(second->readAllStandardError());
    QCOMPARE(second->exitCode(), 2);
    QVERIFY2(err.contains(QStringLiteral("cannot export to '%1': ").arg(folder)), qPrintable(err));
    QCOMPARE(second->readAllStandardOutput(), QByteArray());
    QVERIFY(ino.open(QIODevice::ReadOnly));
    QCOMPARE(ino.readAll(), old);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"robot.ino"});
}

void TestSketchCommand::written() {
    QTemporaryDir dir;
    const QString sequence = dir.filePath(QStringLiteral("wave.tvk"));
    QVERIFY(writeFile(sequence, "#00P1500!\r\n#00P0900!T400\r\n"));
    QProcess player;
    startPlayer(player, dir,
                {"--export-sketch", dir.filePath(QStringLiteral("wave-bot")), "--loop",
                 "--interval", "250", sequence});
    QVERIFY(player.waitForFinished(30000));
    QCOMPARE(player.readAllStandardError(), QByteArray());
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(player.readAllStandardOutput().contains("wave-bot.ino': flash "));
    QFile ino(dir.filePath(QStringLiteral("wave-bot/wave-bot.ino")));
    QVERIFY(ino.open(QIODevice::ReadOnly));
    const QByteArray text = ino.readAll();
    QVERIFY(text.contains("// Sequence: wave.tvk, 2 lines, one every 250 ms, over and over, at "
                          "9600 baud."));
    QVERIFY(text.contains("const bool sequenceLoops = true;"));
    QVERIFY(text.contains("#include <Arduino.h>"));
}

// A channel with a speed or an acceleration keeps them in the sketch: its figures are in the
// sketch's tables, and nothing warns of full speed.
void TestSketchCommand::writtenKeepsChannelsSpeed() {
    QTemporaryDir dir;
    const QString sequence = dir.filePath(QStringLiteral("arm.tvk"));
    QVERIFY(writeFile(sequence, "#03P1500!\r\n#05P1200!\r\n"));
    QVERIFY(writeChannels(
        dir, channel3WithSpeed +
                 "\"Min5\"=dword:000003e8\n\"Max5\"=dword:000007d0\n\"Home5\"=dword:000005dc\n"));
    QProcess player;
    startPlayer(player, dir, {"--export-sketch", dir.filePath(QStringLiteral("arm")), sequence});
    QVERIFY(player.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(player.readAllStandardError());
    QCOMPARE(player.exitCode(), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QFile ino(dir.filePath(QStringLiteral("arm/arm.ino")));
    QVERIFY(ino.open(QIODevice::ReadOnly));
    const QByteArray text = ino.readAll();
    QVERIFY(text.contains("const uint16_t limitedChannels = 0x0008;"));
    QVERIFY(text.contains("//   channel 3: speed 1000, acceleration any"));
}

// Lines that run together into a command for a channel with a speed are refused at export (the
// board would jump the channel there). The file's name is text, never a pattern: its "%1" stays,
// and the channel is named where it belongs.
void TestSketchCommand::splitFrameRefusalNamesTheFile() {
    QTemporaryDir dir;
    const QString sequence = dir.filePath(QStringLiteral("arm%1.tvk"));
    QVERIFY(writeFile(sequence, "#03P1000!\r\n#03P\r\n1600!\r\n"));
    QVERIFY(writeChannels(dir, channel3WithSpeed));
    QProcess player;
    startPlayer(player, dir, {"--export-sketch", dir.filePath(QStringLiteral("arm")), sequence});
    QVERIFY(player.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(player.readAllStandardError());
    QCOMPARE(player.exitCode(), 2);
    QVERIFY2(err.contains(QStringLiteral("arm%1.tvk', lines 2, 3 run together on the wire into "
                                         "#03P1600!")),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral(
                 "a jump past the speed or acceleration of channel 3: the file is refused")),
             qPrintable(err));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("arm"))));
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSketchCommand)
#include "test_sketch_command.moc"
