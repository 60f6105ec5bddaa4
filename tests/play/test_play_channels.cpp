// orvn16-play and the window's channel set-up: --home, and position commands in a file kept
// within the channels' limits; the real program against the virtual board.
#include "BoardLogCheck.h"
#include "KxSimProcess.h"
#include "PlayOptions.h"
#include "PlayerEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// What orvn16-play tells on standard error when the wire's governor cut a position: every
// planner keeps the rule by itself, so the ramps' runs never show it.
bool governorCut(const QString &err) {
    return err.contains(QLatin1String("cut at the wire"));
}

constexpr int boardPort = 7;

// The virtual board reading at the wire's pace, its log with the time of each command.
const QStringList pacedWithTimes{"--pace", "9600", "--timestamps"};

// Channel 3 "Elbow" 1000..2000 at home 1500, channel 12 700..900 at home 800.
const QByteArray setUpChannels = "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\n"
                                 "\"Name3\"=\"Elbow\"\n\"Min3\"=dword:000003e8\n"
                                 "\"Max3\"=dword:000007d0\n\"Home3\"=dword:000005dc\n"
                                 "\"Min12\"=dword:000002bc\n\"Max12\"=dword:00000384\n"
                                 "\"Home12\"=dword:00000320\n";

// Settings with the board on port 7, and `channels` after.
QByteArray onBoardPort(const QByteArray &channels) {
    return "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\n\"Port\"=dword:00000007\n\n" +
           channels;
}

// A sequence file holding `bytes`.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct Run {
    int exitCode = -1;
    QString err;
    QString out;
};

} // namespace

class TestPlayChannels : public QObject {
    Q_OBJECT
private slots:
    void init();
    void parsesHome_data();
    void parsesHome();
    void toTheBoard_data();
    void toTheBoard();
    void limitsThatCannotBeReadRefuse_data();
    void limitsThatCannotBeReadRefuse();
    void playedFileRamps();
    void sentTextsRamp();
    void oneTextOfManyChannels_data();
    void oneTextOfManyChannels();
    void timedLineHeldOrTakingOver_data();
    void timedLineHeldOrTakingOver();
    void recordingKeepsPace_data();
    void recordingKeepsPace();
    void shortLineAloneIsStretched();
    void splitFramesBeyondLimitsRefuse_data();
    void splitFramesBeyondLimitsRefuse();
    void refusedWhilePlayingStops_data();
    void refusedWhilePlayingStops();

private:
    Run run(const QStringList &arguments);
    // The settings file the player reads, holding `text`.
    void writeSettings(const QByteArray &text);
    // `board` started with `options` on the player's board port, and the settings file holding
    // `settings`. Check QTest::currentTestFailed() after.
    void startBoard(KxSimProcess &board, const QStringList &options, const QByteArray &settings);
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_environment;
};

void TestPlayChannels::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_environment = playerEnvironment(m_dir->filePath(QStringLiteral("cfg")));
}

Run TestPlayChannels::run(const QStringList &arguments) {
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral(ORVN16_PLAY_PATH), arguments);
    Run result;
    if (!process.waitForStarted(5000) || !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("<hung>");
        return result;
    }
    result.exitCode = process.exitCode();
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    return result;
}

void TestPlayChannels::writeSettings(const QByteArray &text) {
    const QString folder = m_dir->filePath(QStringLiteral("cfg/Tarvik"));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/ORVN.reg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
}

void TestPlayChannels::startBoard(KxSimProcess &board, const QStringList &options,
                                  const QByteArray &settings) {
    QVERIFY2(board.start(options), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    writeSettings(settings);
}

void TestPlayChannels::parsesHome_data() {
    using Mode = play::PlayOptions::Mode;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("refused");
    QTest::newRow("alone: send just the homes")
        << QStringList{"--home"} << int(Mode::Send) << false;
    QTest::newRow("with a file") << QStringList{"--home", "a.tvk"} << int(Mode::Play) << false;
    QTest::newRow("with texts") << QStringList{"--home", "--send", "x"} << int(Mode::Send) << false;
    QTest::newRow("with --send but no text")
        << QStringList{"--send", "--home"} << int(Mode::Send) << false;
    QTest::newRow("not with --scan") << QStringList{"--scan", "--home"} << 0 << true;
    QTest::newRow("alone, not with --loop") << QStringList{"--home", "--loop"} << 0 << true;
}

void TestPlayChannels::parsesHome() {
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(bool, refused);
    QList<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes << a.toLocal8Bit();
    const play::ParseResult parsed = play::parseArguments(bytes);
    QCOMPARE(!parsed.error.isEmpty(), refused);
    if (refused)
        return;
    QCOMPARE(int(parsed.options.mode), mode);
    QVERIFY(parsed.options.home);
}

void TestPlayChannels::toTheBoard_data() {
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<QStringList>("arguments"); // <file> stands for the sequence file
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QString>("stderrHas");

    const QStringList home{"#03P1500!", "#12P0800!"};
    QTest::newRow("--home alone") << true << QStringList{"--home"} << home << QString();
    QTest::newRow("--home, then the file")
        << true << QStringList{"--home", "<file>"} << home + QStringList{"#03P1200!", "#04P2400!"}
        << QString();
    QTest::newRow("--home, then the texts") << true << QStringList{"--home", "--send", "#00P1000!"}
                                            << home + QStringList{"#00P1000!"} << QString();
    QTest::newRow("--home with nothing set up sends nothing")
        << false << QStringList{"--home"} << QStringList{} << "no channel is set up";
    QTest::newRow("file lines clamped")
        << true << QStringList{"<clamped>"}
        << QStringList{"#03P2000!", "#04P2400!", "#12P0700!", "#03P1100!"}
        << "line 1: #03P2400! is sent as #03P2000!";
    QTest::newRow("nothing set up: file lines as they are")
        << false << QStringList{"<clamped>"}
        << QStringList{"#03P2400!", "#04P2400!", "#12P0500!", "#03P1100!"} << QString();
    QTest::newRow("--send texts are clamped too")
        << true << QStringList{"--send", "#03P2400!"} << QStringList{"#03P2000!"}
        << "#03P2400! is sent as #03P2000!";
    // Frames the board ignores stay as they are, and ignored: clamped, each would be a move.
    QTest::newRow("--send, a position beyond 2500: as given")
        << true << QStringList{"--send", "#03P2600!"} << QStringList{"#03P2600!"} << QString();
    QTest::newRow("--send, a one-digit channel: as given")
        << true << QStringList{"--send", "#3P2600!"} << QStringList{"#3P2600!"} << QString();
    QTest::newRow("--send, nothing set up: as given")
        << false << QStringList{"--send", "#03P2400!"} << QStringList{"#03P2400!"} << QString();
}

void TestPlayChannels::toTheBoard() {
    QFETCH(bool, setUp);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, logged);
    QFETCH(QString, stderrHas);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    startBoard(board, {}, onBoardPort(setUp ? setUpChannels : QByteArray()));
    if (QTest::currentTestFailed())
        return;

    const auto sequence = [this](const QByteArray &bytes) {
        const QString path = m_dir->filePath(QStringLiteral("sequence.tvk"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    };
    if (arguments.contains(QStringLiteral("<file>")))
        arguments.replaceInStrings(QStringLiteral("<file>"),
                                   sequence("#03P1200!\r\n#04P2400!\r\n"));
    if (arguments.contains(QStringLiteral("<clamped>")))
        arguments.replaceInStrings(QStringLiteral("<clamped>"),
                                   sequence("#03P2400!\r\n#04P2400!#12P0500!\r\n#03P1100!\r\n"));
    if (!arguments.contains(QStringLiteral("--send")) && arguments != QStringList{"--home"})
        arguments << QStringLiteral("--interval") << QStringLiteral("20");

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    if (stderrHas.isEmpty())
        QCOMPARE(result.err, QString());
    else
        QVERIFY2(result.err.contains(stderrHas), qPrintable(result.err));
    if (!logged.isEmpty())
        QVERIFY(board.waitForLogLines(int(logged.size())));
    QCOMPARE(board.logLines(), logged);
}

// A set-up that is stored but cannot be read: nothing is played or sent, exit 2 with the reason
// naming the file; no set-up stored in an unreadable file changes nothing.
void TestPlayChannels::limitsThatCannotBeReadRefuse_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("logged");
    const QByteArray head =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\n\"Port\"=dword:00000007\n\n";
    const QByteArray stray = "a stray line\n";
    const QByteArray damaged = "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\n"
                               "\"Min3\"=dword:000003e8\n\"Max3\"=dword:000007d0\n";
    QTest::newRow("unreadable file, play")
        << head + stray + setUpChannels << QStringList{"--port", "7", "<file>"} << 2
        << QStringList{};
    QTest::newRow("unreadable file, send")
        << head + stray + setUpChannels << QStringList{"--port", "7", "--send", "#03P2500!"} << 2
        << QStringList{};
    QTest::newRow("one channel damaged")
        << head + damaged << QStringList{"--port", "7", "--send", "#04P2500!"} << 2
        << QStringList{};
    QByteArray utf16;
    for (const char c : head + setUpChannels)
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    QTest::newRow("UTF-16 without a byte order mark")
        << utf16 << QStringList{"--port", "7", "--send", "#03P2500!"} << 2 << QStringList{};
    QTest::newRow("an empty speed")
        << head + setUpChannels + "\"Speed3\"=\"\"\n"
        << QStringList{"--port", "7", "--send", "#03P2500!"} << 2 << QStringList{};
    QTest::newRow("an empty minimum")
        << head + setUpChannels + "\"Min4\"=\"\"\n"
        << QStringList{"--port", "7", "--send", "#04P2500!"} << 2 << QStringList{};
    QTest::newRow("unreadable file without a set-up")
        << head + stray << QStringList{"--port", "7", "--send", "#03P2500!"} << 0
        << QStringList{"#03P2500!"};
}

void TestPlayChannels::limitsThatCannotBeReadRefuse() {
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, logged);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    startBoard(board, {}, settings);
    if (QTest::currentTestFailed())
        return;
    const QString sequence = m_dir->filePath(QStringLiteral("sequence.tvk"));
    QVERIFY(writeFile(sequence, "#03P2500!\r\n"));
    arguments.replaceInStrings(QStringLiteral("<file>"), sequence);

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 2) {
        QVERIFY2(result.err.contains(QStringLiteral("cannot be read")), qPrintable(result.err));
        QVERIFY2(result.err.contains(QStringLiteral("ORVN.reg")), qPrintable(result.err));
    }
    if (!logged.isEmpty())
        QVERIFY(board.waitForLogLines(int(logged.size())));
    QCOMPARE(board.logLines(), logged);
}

// Channel 3 may move 2000 µs a second. The first line goes out as it is; the second ramps to
// its target, no in-between further from the one before than that speed allows in one wire
// step; the timed third, too short for the speed, is stretched and says so, and eases back. The
// player finishes once the channel stands on the last target.
void TestPlayChannels::playedFileRamps() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    startBoard(board, pacedWithTimes, onBoardPort(setUpChannels + "\"Speed3\"=dword:000007d0\n"));
    if (QTest::currentTestFailed())
        return;
    const QString path = m_dir->filePath(QStringLiteral("ramp.tvk"));
    QVERIFY(writeFile(path, "#03P1000!\r\n#03P2000!\r\n#03P1000!T100\r\n"));

    // A second and a half a line: the half-second ramp has a second to spare before the timed
    // line takes over from where it stands.
    const Run result = run({path, QStringLiteral("--interval"), QStringLiteral("1500")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.contains(QLatin1String("line 3: T100 is too short for the channels' "
                                               "speed and acceleration; it takes T786")),
             qPrintable(result.err));
    // The player is done once the library has handed everything to the system; the paced board
    // is still reading the last commands then.
    QTRY_VERIFY_WITH_TIMEOUT(board.logLines().last().endsWith(QLatin1String("#03P1000!")), 10000);
    const QList<LoggedPosition> positions = loggedPositions(board.logLines(), 3);
    QCOMPARE(positions.first().position, 1000);
    QCOMPARE(positions.last().position, 1000);
    const auto top = std::find_if(positions.cbegin(), positions.cend(),
                                  [](const LoggedPosition &p) { return p.position == 2000; });
    QVERIFY2(top != positions.cend(), qPrintable(board.logLines().join(' ')));
    const qsizetype topIndex = top - positions.cbegin();
    const QString breach = stepBreach(positions.first(topIndex + 1), oneWireStep(2000));
    QVERIFY2(breach.isEmpty(), qPrintable(breach));
    // At least the half second 1000 µs take at 2000 µs/s, less the first step.
    QVERIFY(top->ms - positions.at(1).ms >= 450);
    QVERIFY2(!governorCut(result.err), qPrintable(result.err));
    // The timed move eases back down: its steps follow its own clock (the newest due one goes),
    // so only their direction is certain on a busy machine.
    for (qsizetype i = topIndex + 1; i < positions.size(); ++i)
        QVERIFY2(positions.at(i).position <= positions.at(i - 1).position,
                 qPrintable(board.logLines().join(' ')));
}

// --send texts go through the same engine: after the home line (the first command, as it is),
// channel 3 ramps within its speed, and the player ends once it stands on the last target.
void TestPlayChannels::sentTextsRamp() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    startBoard(board, pacedWithTimes, onBoardPort(setUpChannels + "\"Speed3\"=dword:000007d0\n"));
    if (QTest::currentTestFailed())
        return;

    const Run result = run({"--home", "--send", "#03P2000!", "#03P1000!"});
    QCOMPARE(result.exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(board.logLines().last().endsWith(QLatin1String("#03P1000!")), 10000);
    const QList<LoggedPosition> positions = loggedPositions(board.logLines(), 3);
    QCOMPARE(positions.first().position, 1500); // the home line, as it is
    QCOMPARE(positions.last().position, 1000);
    QVERIFY2(positions.size() > 3, qPrintable(board.logLines().join(' ')));
    const QString breach = stepBreach(positions.mid(1), oneWireStep(2000));
    QVERIFY2(breach.isEmpty(), qPrintable(breach));
    QVERIFY2(!governorCut(result.err), qPrintable(result.err));
}

// One --send text moves channel 0 (at speed 5000) and `others` more channels with their own
// limits: however long the text of them all takes on the wire, each channel's successive
// positions at the board keep its speed and acceleration by the wire's rule, and each ends on
// its target.
void TestPlayChannels::oneTextOfManyChannels_data() {
    QTest::addColumn<int>("others");
    QTest::addColumn<int>("speed"); // the others'
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("distance");
    QTest::newRow("one more as fast") << 1 << 5000 << 0 << 800;
    QTest::newRow("fifteen more, slow to speed up") << 15 << 0 << 300 << 10;
    QTest::newRow("fifteen more, accelerating") << 15 << 0 << 3000 << 20;
    QTest::newRow("fifteen more with both") << 15 << 2000 << 20000 << 100;
}

void TestPlayChannels::oneTextOfManyChannels() {
    QFETCH(int, others);
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, distance);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QByteArray channels = "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\n";
    QString text;
    const auto dword = [](int value) {
        return QByteArray("dword:") + QByteArray::number(value, 16);
    };
    for (int channel = 0; channel <= others; ++channel) {
        const QByteArray n = QByteArray::number(channel);
        channels += "\"Min" + n + "\"=" + dword(500) + "\n\"Max" + n + "\"=" + dword(2500) +
                    "\n\"Home" + n + "\"=" + dword(1500) + "\n";
        const int channelSpeed = channel == 0 ? 5000 : speed;
        const int channelAccel = channel == 0 ? 0 : accel;
        if (channelSpeed > 0)
            channels += "\"Speed" + n + "\"=" + dword(channelSpeed) + "\n";
        if (channelAccel > 0)
            channels += "\"Accel" + n + "\"=" + dword(channelAccel) + "\n";
        text += QStringLiteral("#%1P%2!")
                    .arg(channel, 2, 10, QLatin1Char('0'))
                    .arg(channel == 0 ? 2300 : 1500 + distance, 4, 10, QLatin1Char('0'));
    }
    startBoard(board, pacedWithTimes, onBoardPort(channels));
    if (QTest::currentTestFailed())
        return;

    const Run result = run({"--home", "--send", text});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!governorCut(result.err), qPrintable(result.err));
    for (int channel = 0; channel <= others; ++channel) {
        const int target = channel == 0 ? 2300 : 1500 + distance;
        QTRY_COMPARE_WITH_TIMEOUT(loggedPositions(board.logLines(), channel).last().position,
                                  target, 10000);
        const QString breach =
            channel == 0 ? limitBreach(loggedPositions(board.logLines(), 0), BoardLimits{5000, 0})
                         : limitBreach(loggedPositions(board.logLines(), channel),
                                       BoardLimits{speed, accel});
        QVERIFY2(breach.isEmpty(),
                 qPrintable(QStringLiteral("channel %1, %2").arg(channel).arg(breach)));
    }
}

// A played file with a timed line of channel 3: the player held still (SIGSTOP) for a while
// inside the line, or the line taking over a ramp under way. Everything channel 3 receives after
// the first command keeps its speed and acceleration by the wire's rule, and it ends on the
// line's target.
void TestPlayChannels::timedLineHeldOrTakingOver_data() {
    QTest::addColumn<QByteArray>("limits");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("heldMs"); // once channel 3 passed 1100; 0: not held
    QTest::addColumn<int>("target");
    const QByteArray slow = "\"Speed3\"=dword:000001f4\n";
    const QByteArray both = "\"Speed3\"=dword:000007d0\n\"Accel3\"=dword:000003e8\n";
    QTest::newRow("held 1 s") << slow << QByteArray("#03P1000!\r\n#03P1500!T100\r\n") << 500 << 0
                              << 1000 << 1500;
    QTest::newRow("held 0.3 s") << slow << QByteArray("#03P1000!\r\n#03P1500!T100\r\n") << 500 << 0
                                << 300 << 1500;
    QTest::newRow("taking over a ramp")
        << both << QByteArray("#03P1000!\r\n#03P2000!\r\n#03P1300!T100\r\n") << 2000 << 1000 << 0
        << 1300;
}

void TestPlayChannels::timedLineHeldOrTakingOver() {
    QFETCH(QByteArray, limits);
    QFETCH(QByteArray, lines);
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, heldMs);
    QFETCH(int, target);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    startBoard(board, pacedWithTimes, onBoardPort(setUpChannels + limits));
    if (QTest::currentTestFailed())
        return;
    const QString path = m_dir->filePath(QStringLiteral("timed.tvk"));
    QVERIFY(writeFile(path, lines));

    QProcess player;
    player.setProcessEnvironment(m_environment);
    player.start(QStringLiteral(ORVN16_PLAY_PATH),
                 {path, QStringLiteral("--interval"), QStringLiteral("1500")});
    QVERIFY(player.waitForStarted(5000));
    if (heldMs > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(!loggedPositions(board.logLines(), 3).isEmpty() &&
                                     loggedPositions(board.logLines(), 3).last().position > 1100,
                                 10000);
        ::kill(pid_t(player.processId()), SIGSTOP);
        QTest::qWait(heldMs); // the player stands still meanwhile
        ::kill(pid_t(player.processId()), SIGCONT);
    }
    QVERIFY(player.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(player.readAllStandardError());
    QVERIFY2(player.exitCode() == 0, qPrintable(err));
    QTRY_COMPARE_WITH_TIMEOUT(loggedPositions(board.logLines(), 3).last().position, target, 10000);
#ifdef __SANITIZE_THREAD__
    // The player's own thread still hands a ramp over to the timed line, and under
    // ThreadSanitizer it runs many times slower: the hand-over comes about 100 ms late, the
    // channel stands still meanwhile, and the governor cuts the steps that would catch up.
    if (heldMs == 0)
        QSKIP("the ramp's hand-over to the timed line is timed on the player's own thread");
#endif
    const QString breach =
        limitBreach(loggedPositions(board.logLines(), 3).mid(1), BoardLimits{speed, accel});
    QVERIFY2(breach.isEmpty(), qPrintable(breach + QLatin1Char('\n') + board.logLines().join(' ')));
    QVERIFY2(!governorCut(err), qPrintable(err));
}

// A recording (lines of 50 ms in a row) of a speed-limited channel is followed without stopping
// at each sample: within the limits it lasts its recorded length at the board, faster than them
// it lasts what the speed needs, and the board's log keeps the limits either way.
void TestPlayChannels::recordingKeepsPace_data() {
    QTest::addColumn<QByteArray>("limits");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("expectedMs");
    // 20 samples of 40 µs: 800 µs/s over 1 s.
    QTest::newRow("inside the speed")
        << QByteArray("\"Speed3\"=dword:000003e8\n") << 1000 << 0 << 1000;
    QTest::newRow("inside speed and acceleration")
        << QByteArray("\"Speed3\"=dword:000003e8\n\"Accel3\"=dword:00009c40\n") << 1000 << 40000
        << 1000;
    QTest::newRow("faster than the speed")
        << QByteArray("\"Speed3\"=dword:00000190\n") << 400 << 0 << 2000;
}

void TestPlayChannels::recordingKeepsPace() {
    QFETCH(QByteArray, limits);
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, expectedMs);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600", "--timestamps"}), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    writeSettings(onBoardPort(setUpChannels + limits));
    if (QTest::currentTestFailed())
        return;
    QByteArray lines = "#03P1000!\r\n";
    for (int i = 1; i <= 20; ++i)
        lines +=
            QStringLiteral("#03P%1!T50\r\n").arg(1000 + 40 * i, 4, 10, QLatin1Char('0')).toLatin1();
    const QString path = m_dir->filePath(QStringLiteral("recorded.tvk"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines);
    file.close();

    const Run played = run({path, QStringLiteral("--interval"), QStringLiteral("300")});
    QVERIFY2(played.exitCode == 0, qPrintable(played.err));
    QTRY_COMPARE_WITH_TIMEOUT(loggedPositions(board.logLines(), 3).last().position, 1800, 10000);
#ifdef __SANITIZE_THREAD__
    // The lines are timed on the player's own thread, many times slower under ThreadSanitizer.
    QSKIP("the recording's lines are timed on the player's own thread");
#endif
    const QList<LoggedPosition> positions = loggedPositions(board.logLines(), 3);
    const auto moved = std::find_if(positions.cbegin(), positions.cend(),
                                    [](const LoggedPosition &p) { return p.position > 1000; });
    QVERIFY(moved != positions.cend());
    const double playedMs = positions.last().ms - moved->ms;
    QVERIFY2(
        std::abs(playedMs - expectedMs) <= expectedMs * 0.05,
        qPrintable(QStringLiteral("played in %1 ms\n").arg(playedMs) + board.logLines().join(' ')));
    const QString breach = limitBreach(positions.mid(1), BoardLimits{speed, accel});
    QVERIFY2(breach.isEmpty(), qPrintable(breach + QLatin1Char('\n') + board.logLines().join(' ')));
    QVERIFY2(!governorCut(played.err), qPrintable(played.err));
}

// A timed line of 50 ms that is not in a run of such lines is a move of its own: eased and
// stretched to the channel's speed (and told), not handed to the ramp as a sample.
void TestPlayChannels::shortLineAloneIsStretched() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    startBoard(board, {"--pace", "9600"},
               onBoardPort(setUpChannels + QByteArray("\"Speed3\"=dword:000003e8\n")));
    if (QTest::currentTestFailed())
        return;
    const QString path = m_dir->filePath(QStringLiteral("alone.tvk"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray lines = "#03P1000!\r\n#03P1800!T50\r\n#03P1800!\r\n";
    QCOMPARE(file.write(lines), lines.size());
    file.close();
    const Run played = run({path, QStringLiteral("--interval"), QStringLiteral("100")});
    QVERIFY2(played.exitCode == 0, qPrintable(played.err));
    QVERIFY2(played.err.contains(QLatin1String("line 2: T50 is too short")),
             qPrintable(played.err));
    QVERIFY2(!governorCut(played.err), qPrintable(played.err));
}

// Texts and lines go out one after the other, so the board reads a frame begun in one and ended
// in the next as one frame: such a frame beyond a set-up channel's limits is refused before any
// port is touched (exit 2, naming the texts and the frame). Within the limits, or with nothing
// set up, they go as they stand.
void TestPlayChannels::splitFramesBeyondLimitsRefuse_data() {
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<QByteArray>("file"); // played when not empty
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");

    const QString beyond = QStringLiteral("into #03P2400!, beyond the limits of channel 3");
    QTest::newRow("--send texts") << true << QByteArray() << QStringList{"--send", "#03P2", "400!"}
                                  << 2 << "--send texts 1, 2 run together on the wire " + beyond;
    QTest::newRow("over three texts")
        << true << QByteArray() << QStringList{"--send", "#0", "3P2", "400!"} << 2
        << QStringLiteral("texts 1, 2, 3 run together on the wire into #03P2400!");
    // The board ignores the frame they make: nothing moves, nothing to refuse.
    QTest::newRow("over three texts, into a frame the board ignores")
        << true << QByteArray() << QStringList{"--send", "#3", "P0", "2600!"} << 0 << QString();
    QTest::newRow("file lines") << true << QByteArray("#03P2\r\n400!\r\n") << QStringList{} << 2
                                << "lines 1, 2 run together on the wire " + beyond;
    QTest::newRow("looping: the last line runs into the first")
        << true << QByteArray("400!\r\n#03P1200!\r\n#03P2\r\n") << QStringList{"--loop"} << 2
        << "lines 3, 1 run together on the wire " + beyond;
    QTest::newRow("not looping: the last line ends the stream")
        << true << QByteArray("400!\r\n#03P1200!\r\n#03P2\r\n") << QStringList{} << 0 << QString();
    QTest::newRow("within the limits")
        << true << QByteArray() << QStringList{"--send", "#03P1", "400!"} << 0 << QString();
    QTest::newRow("nothing set up")
        << false << QByteArray() << QStringList{"--send", "#03P2", "400!"} << 0 << QString();
}

void TestPlayChannels::splitFramesBeyondLimitsRefuse() {
    QFETCH(bool, setUp);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    startBoard(board, {}, onBoardPort(setUp ? setUpChannels : QByteArray()));
    if (QTest::currentTestFailed())
        return;
    if (!file.isEmpty()) {
        const QString path = m_dir->filePath(QStringLiteral("sequence.tvk"));
        QVERIFY(writeFile(path, file));
        arguments << QStringLiteral("--interval") << QStringLiteral("20") << path;
    }

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    if (stderrHas.isEmpty())
        QCOMPARE(result.err, QString());
    else
        QVERIFY2(result.err.contains(stderrHas), qPrintable(result.err));
    if (exitCode != 0)
        QCOMPARE(board.logLines(), QStringList{});
}

// A line or text that the engine refuses while playing (here: one that finishes a frame the one
// before left open, into channel 3 whose position is known and which has a speed, so the board
// would jump there) is named on standard error, never shown as sent, and nothing after it goes
// out: exit 2. Without a speed the same texts go as they stand.
void TestPlayChannels::refusedWhilePlayingStops_data() {
    QTest::addColumn<bool>("speed");
    QTest::addColumn<QStringList>("arguments"); // <file> stands for the sequence file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<QStringList>("logged");

    const QStringList refused{"#03P1200!", "#03P"};
    QTest::newRow("file lines") << true << QStringList{"<file>"} << 2
                                << "sequence.tvk', line 3: 1600! was not sent: it finishes a "
                                   "command for channel 3 begun in the text before it"
                                << refused;
    QTest::newRow("looping file") << true << QStringList{"--loop", "<file>"} << 2
                                  << "line 3: 1600! was not sent" << refused;
    QTest::newRow("--send texts") << true
                                  << QStringList{"--send", "#03P1200!", "#03P", "1600!",
                                                 "#03P1300!"}
                                  << 2 << "1600! was not sent: it finishes a command for channel 3"
                                  << refused;
    QTest::newRow("--home, then --send texts")
        << true << QStringList{"--home", "--send", "#03P", "1600!"} << 2 << "1600! was not sent"
        << QStringList{"#03P1500!", "#12P0800!", "#03P"};
    QTest::newRow("no speed: as they stand")
        << false << QStringList{"--send", "#03P1200!", "#03P", "1600!"} << 0 << QString()
        << QStringList{"#03P1200!", "#03P1600!"};
}

void TestPlayChannels::refusedWhilePlayingStops() {
    QFETCH(bool, speed);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    QFETCH(QStringList, logged);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    startBoard(board, {},
               onBoardPort(setUpChannels + (speed ? "\"Speed3\"=dword:000007d0\n" : "")));
    if (QTest::currentTestFailed())
        return;
    if (arguments.contains(QStringLiteral("<file>"))) {
        const QString path = m_dir->filePath(QStringLiteral("sequence.tvk"));
        QVERIFY(writeFile(path, "#03P1200!\r\n#03P\r\n1600!\r\n#03P1300!\r\n"));
        arguments.replaceInStrings(QStringLiteral("<file>"), path);
        arguments << QStringLiteral("--interval") << QStringLiteral("50");
    }

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    if (stderrHas.isEmpty())
        QCOMPARE(result.err, QString());
    else
        QVERIFY2(result.err.contains(stderrHas), qPrintable(result.err));
    // Shown as sent: the lines before the refused one, and no other.
    QVERIFY2(!result.out.contains(QLatin1String("line 3/4")), qPrintable(result.out));
    QVERIFY2(!result.out.contains(QLatin1String("line 4/4")), qPrintable(result.out));
    // The open frame reaches the log once the board's idle gap has passed.
    QTRY_COMPARE_WITH_TIMEOUT(board.logLines(), logged, 10000);
}

QTEST_GUILESS_MAIN(TestPlayChannels)
#include "test_play_channels.moc"
