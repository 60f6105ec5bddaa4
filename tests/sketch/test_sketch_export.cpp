// The sketch exporter apart from any microcontroller: what it plans, what it refuses and what it
// leaves on disk.
#include "ServoCommand.h"
#include "SketchExport.h"
#include "TimedLine.h"

#include "DiskFaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

Q_DECLARE_METATYPE(FolderWrite::Status)

namespace {

SketchRequest requestOf(const QStringList &lines, const QString &folder, bool loop = false) {
    SketchRequest request;
    request.lines = lines;
    request.intervalMs = 100;
    request.loop = loop;
    request.fileName = QStringLiteral("test.tvk");
    request.folder = folder;
    return request;
}

QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A position command for line k, different on every line.
QString commandFor(int k) {
    return QStringLiteral("#%1P%2!")
        .arg(k % 16, 2, 10, QLatin1Char('0'))
        .arg(500 + k % 2000, 4, 10, QLatin1Char('0'));
}

} // namespace

class TestSketchExport : public QObject {
    Q_OBJECT

private slots:
    void folderRefused_data();
    void folderRefused();
    void replacesItsOwnSketch();
    void failedWriteKeepsTheOldSketch_data();
    void failedWriteKeepsTheOldSketch();
    void refusesLinesThatRunTogetherBeyondLimits_data();
    void refusesLinesThatRunTogetherBeyondLimits();
    void refusesNulLine();
    void refusesWhatDoesNotFit();
    void timedLineStartsFromTheRoundBefore();
    void limitsApplied();
    void scheduleHoldsForMoves();
    void lastPoseOnce_data();
    void lastPoseOnce();
    void timedLineStretched_data();
    void timedLineStretched();
    void textKeepsGovernedPositionsApart();
    void commentsCannotBreakOut();
    void headerTakesTheFileNameAsItIs();
    void exampleIsCurrent();
};

void TestSketchExport::folderRefused_data() {
    QTest::addColumn<QString>("name");    // the sketch folder, under the test's folder
    QTest::addColumn<QString>("prepare"); // "file": a file there; "other": a folder with a file
    QTest::addColumn<FolderWrite::Status>("status");
    QTest::newRow("holds other files") << "s"
                                       << "other" << FolderWrite::Status::OtherFiles;
    QTest::newRow("a file") << "s"
                            << "file" << FolderWrite::Status::NotAFolder;
    QTest::newRow("under a file, so it cannot be made")
        << "f/s"
        << "parent file" << FolderWrite::Status::CannotWrite;
    QTest::newRow("a name the IDE refuses") << "my sketch"
                                            << "" << FolderWrite::Status::BadName;
    QTest::newRow("starting with a dot") << ".s"
                                         << "" << FolderWrite::Status::BadName;
    QTest::newRow("ending in a newline") << "nl\n"
                                         << "" << FolderWrite::Status::BadName;
    QTest::newRow("its sketch a link to a file elsewhere")
        << "s"
        << "link" << FolderWrite::Status::SketchIsALink;
}

void TestSketchExport::folderRefused() {
    QFETCH(QString, name);
    QFETCH(QString, prepare);
    QFETCH(FolderWrite::Status, status);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(name);
    if (prepare == QLatin1String("other")) {
        QVERIFY(QDir().mkdir(folder));
        QFile other(folder + QStringLiteral("/notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
    } else if (prepare == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (prepare == QLatin1String("parent file")) {
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // What a link in the sketch's place points to.
    const QString elsewhere = dir.filePath(QStringLiteral("notes.txt"));
    if (prepare == QLatin1String("link")) {
        QFile notes(elsewhere);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("kept");
        notes.close();
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/s.ino")));
    }
    const QStringList before = entries(dir.path());
    const QStringList insideBefore = entries(folder);

    const SketchResult result = exportSketch(requestOf({"#00P1500!"}, folder));
    QCOMPARE(result.status, SketchResult::Status::FolderRefused);
    QCOMPARE(result.folder.status, status);
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(entries(folder), insideBefore);
    if (prepare == QLatin1String("link")) {
        QVERIFY(QFileInfo(folder + QStringLiteral("/s.ino")).isSymLink());
        QFile notes(elsewhere);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("kept"));
    }
}

void TestSketchExport::replacesItsOwnSketch() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("robot"));
    QCOMPARE(exportSketch(requestOf({"#00P1500!"}, folder)).status, SketchResult::Status::Written);
    const SketchResult again = exportSketch(requestOf({"#01P0900!"}, folder));
    QCOMPARE(again.status, SketchResult::Status::Written);
    QCOMPARE(entries(folder), QStringList{"robot.ino"});
    QFile ino(again.folder.inoPath);
    QVERIFY(ino.open(QIODevice::ReadOnly));
    const QByteArray text = ino.readAll();
    QVERIFY(text.contains("line 1: #01P0900!"));
    QVERIFY(!text.contains("#00P1500!"));
}

// A disk that takes only part of the new sketch, or none of it: the export fails and says why,
// and the sketch written before stays as it was, with nothing beside it. A short sketch is all
// buffered until it is committed, a long one written as it comes.
void TestSketchExport::failedWriteKeepsTheOldSketch_data() {
    QTest::addColumn<int>("pagesLeft"); // -1: a file size limit instead of a small tmpfs
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("reason"); // the system's words
    const QString tooLarge = qt_error_string(EFBIG);
    const QString full = qt_error_string(ENOSPC);
    QTest::newRow("a file size limit, a short sketch") << -1 << 100 << tooLarge;
    QTest::newRow("a file size limit, a long sketch") << -1 << 1500 << tooLarge;
    QTest::newRow("a full disk with room for part of it") << 1 << 100 << full;
    QTest::newRow("a full disk") << 0 << 100 << full;
}

void TestSketchExport::failedWriteKeepsTheOldSketch() {
    QFETCH(int, pagesLeft);
    QFETCH(int, lines);
    QFETCH(QString, reason);
    DiskFaults::SmallDisk disk(64 * DiskFaults::PageSize);
    QTemporaryDir dir;
    if (pagesLeft >= 0 && !disk.isMounted())
        QSKIP("no right to mount a tmpfs here; the file size limit covers the failure");
    const QString folder = pagesLeft >= 0 ? disk.filePath(QStringLiteral("robot"))
                                          : dir.filePath(QStringLiteral("robot"));
    const SketchResult first = exportSketch(requestOf({"#00P1500!"}, folder));
    QCOMPARE(first.status, SketchResult::Status::Written);
    QFile ino(first.folder.inoPath);
    QVERIFY(ino.open(QIODevice::ReadOnly));
    const QByteArray old = ino.readAll();
    ino.close();
    QStringList longer;
    for (int k = 0; k < lines; ++k)
        longer << commandFor(k);

    SketchResult second;
    if (pagesLeft >= 0) {
        QVERIFY(disk.fill(pagesLeft));
        second = exportSketch(requestOf(longer, folder));
        QVERIFY(disk.drain());
    } else {
        const DiskFaults::FileSizeLimit limit(old.size() + 512);
        QVERIFY(limit.isSet());
        second = exportSketch(requestOf(longer, folder));
    }
    QCOMPARE(second.status, SketchResult::Status::FolderRefused);
    QCOMPARE(second.folder.status, FolderWrite::Status::CannotWrite);
    QCOMPARE(second.folder.detail, first.folder.inoPath + QStringLiteral(": ") + reason);
    QVERIFY(ino.open(QIODevice::ReadOnly));
    QCOMPARE(ino.readAll(), old);
    QCOMPARE(entries(folder), QStringList{"robot.ino"});
}

// Lines the board reads as one stream: a frame begun on one line and finished on the next
// ("#03P" then "2400!") is refused when it names a channel beyond its limits, as the player
// refuses the file, or a channel with a speed (the board would jump it past the governor);
// within the limits, or on a channel with no set-up, it is written.
void TestSketchExport::refusesLinesThatRunTogetherBeyondLimits_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QString>("frame"); // empty: written
    QTest::addColumn<QList<qsizetype>>("texts");
    QTest::newRow("beyond the limits")
        << QStringList{"#03P", "2400!"} << false << "#03P2400!" << QList<qsizetype>{0, 1};
    QTest::newRow("after a whole command") << QStringList{"#00P1500!", "#03P2", "400!"} << false
                                           << "#03P2400!" << QList<qsizetype>{1, 2};
    QTest::newRow("the last line into the first, looping")
        << QStringList{"400!", "#00P1500!#03P2"} << true << "#03P2400!" << QList<qsizetype>{1, 0};
    QTest::newRow("the last line into the first, once")
        << QStringList{"400!", "#00P1500!#03P2"} << false << "" << QList<qsizetype>{};
    QTest::newRow("within the limits")
        << QStringList{"#03P", "1600!"} << false << "" << QList<qsizetype>{};
    QTest::newRow("a channel with no set-up")
        << QStringList{"#04P", "2400!"} << false << "" << QList<qsizetype>{};
    QTest::newRow("within the limits of a channel with a speed")
        << QStringList{"#05P1000!", "#05P", "1600!"} << false << "#05P1600!"
        << QList<qsizetype>{1, 2};
}

void TestSketchExport::refusesLinesThatRunTogetherBeyondLimits() {
    QFETCH(QStringList, lines);
    QFETCH(bool, loop);
    QFETCH(QString, frame);
    QFETCH(QList<qsizetype>, texts);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("s"));
    SketchRequest request = requestOf(lines, folder, loop);
    QVERIFY(request.channels.setLimits(3, ChannelLimits{1000, 2000, 1500}));
    QVERIFY(request.channels.setLimits(5, ChannelLimits{500, 2500, 1500}));
    QVERIFY(request.channels.setMotion(5, ChannelMotion{100, 0}));
    const SketchResult result = exportSketch(request);
    if (frame.isEmpty()) {
        QCOMPARE(result.status, SketchResult::Status::Written);
        return;
    }
    QCOMPARE(result.status, SketchResult::Status::SplitFrame);
    QCOMPARE(result.split.frame, frame);
    QCOMPARE(result.split.texts, texts);
    QCOMPARE(result.split.command.channel, frame.mid(1, 2).toInt());
    QVERIFY(!QFileInfo::exists(folder));
}

void TestSketchExport::refusesNulLine() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("s"));
    const SketchResult result =
        exportSketch(requestOf({"#00P1500!", QStringLiteral("ab") + QChar(0) + "c"}, folder));
    QCOMPARE(result.status, SketchResult::Status::NulByte);
    QCOMPARE(result.line, 2);
    QVERIFY(!QFileInfo::exists(folder));
}

// The estimate decides: the largest file it lets through, and one line more.
void TestSketchExport::refusesWhatDoesNotFit() {
    QTemporaryDir dir;
    QStringList lines;
    for (int k = 0; k < 8000; ++k)
        lines << commandFor(k);
    const QString folder = dir.filePath(QStringLiteral("s"));
    const SketchResult result = exportSketch(requestOf(lines, folder));
    QCOMPARE(result.status, SketchResult::Status::TooLarge);
    QVERIFY(result.size.flashBytes > unoFlashBytes);
    QVERIFY(!QFileInfo::exists(folder));
    // 2,000 one-command lines, the sequence the README promises, fit with room.
    const SketchResult fits = exportSketch(requestOf(lines.mid(0, 2000), folder));
    QCOMPARE(fits.status, SketchResult::Status::Written);
    QVERIFY(fits.size.flashBytes < unoFlashBytes);
}

// In a loop, a timed line's move starts where the round before left its channels; in the first
// round a channel nobody has sent goes straight to its target, as in the player.
void TestSketchExport::timedLineStartsFromTheRoundBefore() {
    const SketchPlan plan =
        sketchPlanOf(requestOf({"#00P0500!T200", "#00P2500!T200"}, QString(), true));
    QCOMPARE(plan.lines.size(), 2);
    const SketchLine &first = plan.lines.at(0);
    QCOMPARE(first.firstSteps.size(), 1);
    QCOMPARE(first.firstSteps.front().text, QByteArray("#00P0500!"));
    QCOMPARE(first.firstSteps.front().atUs, 0);
    QVERIFY(first.laterSteps.size() > 10);
    // Eased from 2500: the first step moves a little.
    const int firstStep = first.laterSteps.front().text.mid(4, 4).toInt();
    QVERIFY2(firstStep > 2400 && firstStep < 2500, first.laterSteps.front().text.constData());
    QCOMPARE(first.laterSteps.back().text, QByteArray("#00P0500!"));
    const SketchLine &second = plan.lines.at(1);
    QVERIFY(second.firstSteps.size() > 10);
    QVERIFY(second.laterSteps.isEmpty()); // every round starts it from 500
    // The exact pose is handed over with just the wire time it needs before the line's end.
    QCOMPARE(second.firstSteps.back().atUs, 200000 - 9375);
}

void TestSketchExport::limitsApplied() {
    SketchRequest request = requestOf({"#00P0500!#01P0500!", "#00P2500!T100"}, QString());
    QVERIFY(request.channels.setLimits(0, ChannelLimits{800, 2200, 1500}));
    const SketchPlan plan = sketchPlanOf(request);
    QCOMPARE(plan.lines.at(0).text, QByteArray("#00P0800!#01P0500!"));
    QCOMPARE(plan.lines.at(1).firstSteps.back().text, QByteArray("#00P2200!"));
    QCOMPARE(setupDescription(request.channels), QStringLiteral("channel 0: 800..2200, home 1500"));
}

// Plain lines on the grid; a move longer than the interval holds the next line until it ends
// and the grid starts again there; empty lines keep their tick.
void TestSketchExport::scheduleHoldsForMoves() {
    const SketchPlan plan = sketchPlanOf(
        requestOf({"#00P0500!", "", "#00P0600!T250", "#01P0700!", "#02P0700!"}, QString()));
    QList<QPair<qint64, QByteArray>> lines;
    for (const SketchEvent &event : sketchEvents(plan, 1))
        if (event.kind != SketchEvent::Kind::Step)
            lines.append({event.atUs, event.text});
    const QList<QPair<qint64, QByteArray>> expected{{0, "#00P0500!"},
                                                    {200000 + 250000 - 9375, "#00P0600!"},
                                                    {450000, "#01P0700!"},
                                                    {550000, "#02P0700!"}};
    QCOMPARE(lines, expected);
}

// An in-between never carries a channel to the place the exact pose puts it: the pose does,
// once (an ease's last in-betweens may round to the target long before the line ends).
void TestSketchExport::lastPoseOnce_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("a short way over a long time") << QStringList{"#00P0500!", "#00P0600!T2000"};
    QTest::newRow("two channels, one arriving early")
        << QStringList{"#00P0500!#01P0500!", "#00P0510!#01P2500!T1500"};
    QTest::newRow("looping back") << QStringList{"#00P0500!T900", "#00P0530!T900"};
}

void TestSketchExport::lastPoseOnce() {
    QFETCH(QStringList, lines);
    const SketchPlan plan = sketchPlanOf(requestOf(lines, QString(), true));
    for (const SketchLine &line : plan.lines) {
        for (const QList<SketchStep> &steps : {line.firstSteps, line.laterSteps}) {
            QMap<int, int> last;
            for (const SketchStep &step : steps) {
                for (const AddressedCommand &c :
                     addressedCommands(QString::fromLatin1(step.text))) {
                    QVERIFY2(last.value(c.channel, -1) != c.position, step.text.constData());
                    last[c.channel] = c.position;
                }
            }
        }
    }
}

// A timed line lasts long enough for the speed and acceleration of its channels whose place is
// known (with 5 % to spare for the sketch's governor); the first position a channel gets jumps.
void TestSketchExport::timedLineStretched_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("durationMs");
    // pi * 1000 / (2 * 950) = 1653.5 ms
    QTest::newRow("by the speed") << QStringList{"#00P0500!", "#00P1500!T300"} << 1000 << 0 << 1654;
    // pi * sqrt(1000 / (2 * 1900)) = 1611.6 ms
    QTest::newRow("by the acceleration")
        << QStringList{"#00P0500!", "#00P1500!T300"} << 0 << 2000 << 1612;
    QTest::newRow("long enough already")
        << QStringList{"#00P0500!", "#00P1500!T3000"} << 1000 << 0 << 3000;
    QTest::newRow("nothing known: a jump") << QStringList{"#00P1500!T300"} << 1000 << 0 << 300;
}

void TestSketchExport::timedLineStretched() {
    QFETCH(QStringList, lines);
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, durationMs);
    SketchRequest request = requestOf(lines, QString());
    QVERIFY(request.channels.setLimits(0, ChannelLimits{500, 2500, 1500}));
    QVERIFY(request.channels.setMotion(0, ChannelMotion{speed, accel}));
    const SketchPlan plan = sketchPlanOf(request);
    const SketchLine &timed = plan.lines.last();
    QCOMPARE(timed.durationMs, durationMs);
    QCOMPARE(timed.requestedMs, parseTimedLine(lines.last())->durationMs);
    QVERIFY(timed.firstSteps.last().atUs < qint64(durationMs) * 1000);
    QVERIFY(sketchSource(plan, encodeSketch(plan), {})
                .contains(QStringLiteral("const uint16_t limitedChannels = 0x0001;")));
}

// A line that is not only commands goes out as it stands but for the positions of governed
// channels, which go to the governor; an open frame before one keeps its end.
void TestSketchExport::textKeepsGovernedPositionsApart() {
    SketchRequest request = requestOf({"#00P0500!", "hi #00P1500! #01P0700! #02P"}, QString());
    QVERIFY(request.channels.setLimits(0, ChannelLimits{500, 2500, 1500}));
    QVERIFY(request.channels.setMotion(0, ChannelMotion{1000, 0}));
    SketchEncoding encoding = encodeSketch(sketchPlanOf(request));
    const QByteArray second = encoding.bytes.mid(encoding.lineStarts.at(1));
    QCOMPARE(second, QByteArray("\x04hi #! #01P0700! #02P\0\x81\x00\x05\xdc", 26));
    request = requestOf({"#00P0500!", "#01P07#00P1500!x"}, QString());
    QVERIFY(request.channels.setLimits(0, ChannelLimits{500, 2500, 1500}));
    QVERIFY(request.channels.setMotion(0, ChannelMotion{1000, 0}));
    encoding = encodeSketch(sketchPlanOf(request));
    QCOMPARE(encoding.bytes.mid(encoding.lineStarts.at(1)),
             QByteArray("\x04#01P07#!x\0\x81\x00\x05\xdc", 15));
    // Nothing before it in the text closes a frame the line before may have left open.
    request = requestOf({"#00P0500!", "#03P15", "#00P1000!00!"}, QString());
    QVERIFY(request.channels.setLimits(0, ChannelLimits{500, 2500, 1500}));
    QVERIFY(request.channels.setMotion(0, ChannelMotion{1000, 0}));
    encoding = encodeSketch(sketchPlanOf(request));
    QCOMPARE(encoding.bytes.mid(encoding.lineStarts.at(2)),
             QByteArray("\x04#!00!\0\x81\x00\x03\xe8", 11));
    // More positions than a record counts: each channel's first and last still go to the
    // governor, none left in the text to jump the channel.
    request =
        requestOf({"#00P0500!", "x" + QString("#00P1000!").repeated(127) + "#00P2500!"}, QString());
    QVERIFY(request.channels.setLimits(0, ChannelLimits{500, 2500, 1500}));
    QVERIFY(request.channels.setMotion(0, ChannelMotion{1000, 0}));
    encoding = encodeSketch(sketchPlanOf(request));
    const QByteArray record = encoding.bytes.mid(encoding.lineStarts.at(1));
    const qsizetype end = record.indexOf('\0');
    QVERIFY(record.startsWith('\x04') && end > 0);
    QVERIFY2(!record.left(end).contains("#00P"), record.left(end).constData());
    QCOMPARE(record.mid(end + 1), QByteArray("\x82\x00\x03\xe8\x00\x09\xc4", 7));
}

// File names and lines end up in comments: nothing in them may end a comment or join the next
// line to it.
void TestSketchExport::commentsCannotBreakOut() {
    QTemporaryDir dir;
    SketchRequest request = requestOf({"x\\", "a\nb", "*/ y"}, dir.filePath(QStringLiteral("s")));
    request.fileName = QStringLiteral("evil\n#error injected\\");
    const SketchResult result = exportSketch(request);
    QCOMPARE(result.status, SketchResult::Status::Written);
    QFile ino(result.folder.inoPath);
    QVERIFY(ino.open(QIODevice::ReadOnly));
    for (const QByteArray &line : ino.readAll().split('\n')) {
        QVERIFY2(!line.endsWith('\\'), line.constData());
        QVERIFY2(!line.startsWith("#error"), line.constData());
    }
}

// A file name is text, never a pattern: its "%1" stays, and the figures stand where they belong.
void TestSketchExport::headerTakesTheFileNameAsItIs() {
    QTemporaryDir dir;
    SketchRequest request =
        requestOf({"#00P0500!", "#00P0600!"}, dir.filePath(QStringLiteral("s")));
    request.fileName = QStringLiteral("odd%1%3name.tvk");
    const SketchResult result = exportSketch(request);
    QCOMPARE(result.status, SketchResult::Status::Written);
    QFile ino(result.folder.inoPath);
    QVERIFY(ino.open(QIODevice::ReadOnly));
    const QByteArray text = ino.readAll();
    QVERIFY2(text.contains("// Sequence: odd%1%3name.tvk, 2 lines, one every 100 ms, once, at "),
             text.left(400).constData());
}

// examples/arm-pick-and-place/ holds the sketch exported from the example with no set-up and
// the default interval. ORVN_WRITE_EXAMPLES=1 writes it afresh.
void TestSketchExport::exampleIsCurrent() {
    const QString source = QStringLiteral(ORVN_SOURCE_DIR "/examples/arm-pick-and-place.tvk");
    SequenceFile file;
    QFile tvk(source);
    QVERIFY(tvk.open(QIODevice::ReadOnly));
    QTemporaryDir dir;
    SketchRequest request;
    request.lines = sequenceLines(file.decode(tvk.readAll()));
    request.file = file;
    request.fileName = QStringLiteral("arm-pick-and-place.tvk");
    request.folder = dir.filePath(QStringLiteral("arm-pick-and-place"));
    const SketchResult result = exportSketch(request);
    QCOMPARE(result.status, SketchResult::Status::Written);
    QFile fresh(result.folder.inoPath);
    QVERIFY(fresh.open(QIODevice::ReadOnly));
    const QByteArray text = fresh.readAll();

    const QString committed =
        QStringLiteral(ORVN_SOURCE_DIR "/examples/arm-pick-and-place/arm-pick-and-place.ino");
    if (qEnvironmentVariableIsSet("ORVN_WRITE_EXAMPLES")) {
        QFile out(committed);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    QFile example(committed);
    QVERIFY2(example.open(QIODevice::ReadOnly),
             "no example sketch: run this test with ORVN_WRITE_EXAMPLES=1");
    QVERIFY2(example.readAll() == text,
             "the example sketch is stale: run this test with ORVN_WRITE_EXAMPLES=1");
}

QTEST_GUILESS_MAIN(TestSketchExport)
#include "test_sketch_export.moc"
