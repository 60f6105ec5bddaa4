// orvn16-play end to end: the real program and device library against the virtual board.
#include "KxSimProcess.h"
#include "PlayerEnvironment.h"
#include "SilentPty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int boardPort = 7;

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// Every line of the file as kxsim logs it, texts split at '#' as the board splits them.
QStringList asLogged(const QStringList &lines) {
    QStringList logged;
    for (const QString &line : lines) {
        qsizetype start = 0;
        for (qsizetype i = 1; i <= line.size(); ++i) {
            if (i == line.size() || line.at(i) == QLatin1Char('#')) {
                logged << line.mid(start, i - start);
                start = i;
            }
        }
    }
    logged.removeAll(QString());
    return logged;
}

} // namespace

class TestPlayBoard : public QObject {
    Q_OBJECT

private slots:
    void init();
    void playOnce_data();
    void playOnce();
    void loopStoppedBySignal_data();
    void loopStoppedBySignal();
    void sendEachTextInOrder();
    void timedLineIsEased();
    void scan_data();
    void scan();
    void badFileTouchesNoPort_data();
    void badFileTouchesNoPort();
    void badArguments_data();
    void badArguments();
    void noBoard_data();
    void noBoard();
    void namesEscapedOnTheTerminal();
    void relativeDevicePath();
    void stalledBoardIsLost_data();
    void stalledBoardIsLost();
    void stoppedBoardMidMoveBuildsNoBacklog();
    void sendInterruptedKeeps130();

private:
    QString writeSequence(const QByteArray &bytes);
    void writeSettings(const QByteArray &valueLines);
    void startPlayer(QProcess &process, const QStringList &arguments);
    Run run(const QStringList &arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_environment;
};

void TestPlayBoard::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_environment = playerEnvironment(m_dir->filePath(QStringLiteral("cfg")));
}

QString TestPlayBoard::writeSequence(const QByteArray &bytes) {
    const QString path = m_dir->filePath(QStringLiteral("sequence.tvk"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestPlayBoard::writeSettings(const QByteArray &valueLines) {
    const QString folder = m_dir->filePath(QStringLiteral("cfg/Tarvik"));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/ORVN.reg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Windows Registry Editor Version 5.00\n\n"
               "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\n" +
               valueLines + "\n");
}

void TestPlayBoard::startPlayer(QProcess &process, const QStringList &arguments) {
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral(ORVN16_PLAY_PATH), arguments);
    // Generous limits: each wait ends at its event, and a loaded machine starts a process slowly.
    QVERIFY2(process.waitForStarted(30000), qPrintable(process.errorString()));
}

Run TestPlayBoard::run(const QStringList &arguments) {
    QProcess process;
    startPlayer(process, arguments);
    Run result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("<hung>");
        return result;
    }
    result.exitCode = process.exitCode();
    result.status = process.exitStatus();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void TestPlayBoard::playOnce_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines"); // as the program reads them
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("scanned");
    QTest::addColumn<bool>("utf8Wire"); // the lines go out as UTF-8 (else as Latin-1)

    const QByteArray commands("#00P0500!\r\n#01P0600!\r\n#15P2500!\r\n");
    const QStringList commandLines{"#00P0500!", "#01P0600!", "#15P2500!"};
    QTest::newRow("chosen port") << commands << commandLines << QStringList{"--port", "7"}
                                 << QByteArray() << false << true;
    QTest::newRow("AUTO finds the board")
        << commands << commandLines << QStringList{"--port", "AUTO"} << QByteArray() << true
        << true;
    QTest::newRow("no port given, none saved: AUTO")
        << commands << commandLines << QStringList{} << QByteArray() << true << true;
    QTest::newRow("saved port and interval")
        << commands << commandLines << QStringList{}
        << QByteArray("\"Port\"=dword:00000007\n\"CommandInterval\"=dword:00000014\n") << false
        << true;
    QTest::newRow("device path") << commands << commandLines << QStringList{"--device", "<pty>"}
                                 << QByteArray() << false << true;
    // Sent as they are, like the window does: the board ignores what it does not understand.
    QTest::newRow("other texts, blank lines, LF and CR breaks, no final break")
        << QByteArray("hello\n\n#3P1500!\r#02P0700!#03P0800!")
        << QStringList{"hello", "", "#3P1500!", "#02P0700!#03P0800!"} << QStringList{"--port", "7"}
        << QByteArray() << false << true;
    QTest::newRow("8-bit file: the line's own bytes")
        << QByteArray("caf\xE9\r\n#00P1500!\r\n")
        << QStringList{QString::fromLatin1("caf\xE9"), "#00P1500!"} << QStringList{"--port", "7"}
        << QByteArray() << false << false;
    QTest::newRow("UTF-8 file with BOM: UTF-8 bytes, no BOM")
        << QByteArray("\xEF\xBB\xBF"
                      "caf\xC3\xA9\r\n")
        << QStringList{QString::fromUtf8("caf\xC3\xA9")} << QStringList{"--port", "7"}
        << QByteArray() << false << true;
}

void TestPlayBoard::playOnce() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, settings);
    QFETCH(bool, scanned);
    QFETCH(bool, utf8Wire);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    if (!settings.isEmpty())
        writeSettings(settings);
    options.replaceInStrings(QStringLiteral("<pty>"), board.ptyPath());
    if (!options.contains(QStringLiteral("--interval")) && settings.isEmpty())
        options << QStringLiteral("--interval") << QStringLiteral("30");

    const Run result = run(options << writeSequence(file));
    QCOMPARE(result.err, QString());
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    // The log shows the bytes that arrived, one character each.
    QStringList wire;
    for (const QString &line : lines)
        wire << QString::fromLatin1(utf8Wire ? line.toUtf8() : line.toLatin1());
    const QStringList expected =
        (scanned ? QStringList{QStringLiteral("#?!")} : QStringList()) + asLogged(wire);
    QVERIFY(board.waitForLogLines(int(expected.size())));
    QCOMPARE(board.logLines(), expected);

    // Not a terminal: one plain line for each line sent.
    QStringList status;
    for (qsizetype k = 0; k < lines.size(); ++k)
        status << QStringLiteral("line %1/%2: %3").arg(k + 1).arg(lines.size()).arg(lines.at(k));
    if (!QtPrivate::isAscii(lines.join(QString())))
        return; // the local encoding of the test's output is not the point here
    QCOMPARE(result.out, status.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TestPlayBoard::loopStoppedBySignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestPlayBoard::loopStoppedBySignal() {
    QFETCH(int, signal);
    // The library paces the wire at 9600 baud (a command takes about 9.4 ms) while the player
    // is asked for a line every millisecond: what the wire has not taken waits on the player's
    // side, never in the board.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    // A channel per line, so that no command replaces another; one line of two commands.
    QStringList lines;
    for (int channel = 0; channel < 16; ++channel)
        lines << QStringLiteral("#%1P1%2!")
                     .arg(channel, 2, 10, QLatin1Char('0'))
                     .arg(channel, 3, 10, QLatin1Char('0'));
    lines.insert(8, QStringLiteral("#00P0600!#15P2400!"));
    const QString path = writeSequence((lines.join(QStringLiteral("\r\n")) + "\r\n").toLatin1());

    QProcess player;
    startPlayer(player, {"--loop", "--quiet", "--interval", "1", "--port", "7", path});
    // Into the second round.
    QVERIFY(board.waitForLogLines(int(lines.size()) + 5, 30000));
    const int atSignal = int(board.logLines().size());
    ::kill(pid_t(player.processId()), signal);
    QVERIFY(player.waitForFinished(30000));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 130);
    QCOMPARE(player.readAllStandardOutput(), QByteArray());

    // What was on the wire still arrives; give it time, then nothing more may come.
    QTest::qWait(300);
    const QStringList logged = board.logLines();
    // In the file's order, nothing cut or reordered, and ending with a whole line.
    QStringList rounds;
    QList<int> lineEnds; // texts logged once each line is complete
    for (int round = 0; round < 8; ++round) {
        for (const QString &line : lines) {
            rounds += asLogged({line});
            lineEnds << int(rounds.size());
        }
    }
    QCOMPARE(logged, rounds.mid(0, logged.size()));
    QVERIFY2(lineEnds.contains(int(logged.size())), "a line was cut");
    // After the signal: the line under way and what the system held before the stop was seen
    // (on a loaded machine the board may lag behind the wire by some commands; the library
    // discards nothing the system holds, so as never to cut a command), never a round more.
    QVERIFY2(logged.size() < atSignal + lines.size(),
             qPrintable(QStringLiteral("%1 texts at the signal, %2 in the end")
                            .arg(atSignal)
                            .arg(logged.size())));

    // The port was closed: the board is free for the next program.
    QProcess next;
    startPlayer(next, {"--port", "7", "--send", "#05P0900!"});
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
    QVERIFY(board.waitForLogLines(int(logged.size()) + 1));
    QCOMPARE(board.logLines().last(), QStringLiteral("#05P0900!"));
}

void TestPlayBoard::sendEachTextInOrder() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    // Three for the same channel: each goes out, none replaced by the next.
    const QStringList texts{"#05P1000!", "#05P1100!", "#05P1200!", "typed text", "#06P0800!"};
    const Run result = run(QStringList{"--port", "7", "--send"} + texts);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString());
    QVERIFY(board.waitForLogLines(int(texts.size())));
    QCOMPARE(board.logLines(), texts);
}

// A timed line goes out as eased in-between positions from where the line before left the
// channel, ending on the exact pose; --strict takes it.
void TestPlayBoard::timedLineIsEased() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    const Run result = run({"--port", "7", "--interval", "30", "--strict",
                            writeSequence("#00P0500!\r\n#00P1500!T300\r\n")});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    // The board reads at the wire's pace and may lag behind on a loaded machine: its log ends
    // with the exact pose once it has read everything.
    QTRY_VERIFY_WITH_TIMEOUT(board.logLines().endsWith(QStringLiteral("#00P1500!")), 20000);
    const QStringList log = board.logLines();
    QVERIFY2(log.size() > 10, qPrintable(log.join(QLatin1Char(' '))));
    QCOMPARE(log.front(), QStringLiteral("#00P0500!"));
    QCOMPARE(log.back(), QStringLiteral("#00P1500!"));
    for (qsizetype k = 2; k + 1 < log.size(); ++k)
        QVERIFY2(log[k].mid(4, 4).toInt() > log[k - 1].mid(4, 4).toInt(), qPrintable(log[k]));
}

void TestPlayBoard::scan_data() {
    QTest::addColumn<QList<int>>("boardPorts");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("one board") << QList<int>{13} << "13\n" << 0 << "";
    QTest::newRow("two boards") << QList<int>{4, 17} << "4\n17\n" << 0 << "";
    QTest::newRow("no board, a silent device")
        << QList<int>{} << "" << 1 << "orvn16-play: no board found\n";
}

void TestPlayBoard::scan() {
    QFETCH(QList<int>, boardPorts);
    QFETCH(QString, out);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    std::vector<std::unique_ptr<KxSimProcess>> boards;
    for (const int port : boardPorts) {
        boards.push_back(std::make_unique<KxSimProcess>(QStringLiteral(KXSIM_PATH)));
        QVERIFY2(boards.back()->start(), qPrintable(boards.back()->errorText()));
        m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(port), boards.back()->ptyPath());
    }
    // A device that never answers is not a board.
    SilentPty silent;
    QVERIFY(silent.isValid());
    m_environment.insert(QStringLiteral("KXLINK_COM2"), silent.slavePath());

    const Run result = run({"--scan"});
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, exitCode);
    for (const auto &board : boards) {
        QVERIFY(board->waitForLogLines(1));
        QCOMPARE(board->logLines(), QStringList{"#?!"});
    }
}

void TestPlayBoard::badFileTouchesNoPort_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing.tvk" << QStringList{} << "no such file";
    QTest::newRow("a folder") << "folder" << QStringList{} << "it is a folder";
    QTest::newRow("unreadable") << "locked.tvk" << QStringList{} << "permission denied";
    QTest::newRow("--strict, a line that is not position commands")
        << "sequence.tvk" << QStringList{"--strict"} << "line 2 is not position commands";
    // Opening a FIFO without a writer would wait for ever; it is refused without waiting.
    QTest::newRow("a FIFO without a writer") << "fifo" << QStringList{} << "not a regular file";
    QTest::newRow("a device that never ends")
        << "/dev/zero" << QStringList{} << "not a regular file";
    QTest::newRow("over the size cap") << "huge.tvk" << QStringList{} << "larger than 16 MiB";
    // The library takes a text up to its first NUL: the line would be cut, so it is refused.
    QTest::newRow("a line with a NUL byte")
        << "nul.tvk" << QStringList{} << "line 2 holds a NUL byte";
}

void TestPlayBoard::badFileTouchesNoPort() {
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    writeSequence("#00P1500!\r\n#00P1500!#01P3000!\r\n\r\n");
    QFile locked(m_dir->filePath(QStringLiteral("locked.tvk")));
    QVERIFY(locked.open(QIODevice::WriteOnly));
    locked.close();
    QVERIFY(locked.setPermissions(QFileDevice::WriteOwner));
    if (name == QLatin1String("locked.tvk") && QFile(locked.fileName()).open(QIODevice::ReadOnly))
        QSKIP("this user reads every file (root)");
    QVERIFY(::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo"))).constData(),
                     0600) == 0);
    QFile huge(m_dir->filePath(QStringLiteral("huge.tvk")));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(16 * 1024 * 1024 + 1)); // sparse: no disk is used
    huge.close();
    QFile nul(m_dir->filePath(QStringLiteral("nul.tvk")));
    QVERIFY(nul.open(QIODevice::WriteOnly));
    nul.write(QByteArray("#00P1500!\r\n#01P", 16) + QByteArray(1, '\0') + "1500!\r\n");
    nul.close();

    const QString path = name.startsWith(QLatin1Char('/')) ? name : m_dir->filePath(name);
    // AUTO would probe the board: a probe in its log would show a port was opened.
    const Run result = run(options << "--port"
                                   << "AUTO" << path);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(path), qPrintable(result.err));
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QCOMPARE(result.out, QString());
    QTest::qWait(50);
    QCOMPARE(board.logLines(), QStringList());
}

void TestPlayBoard::badArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown option") << QStringList{"--fast", "a.tvk"};
    QTest::newRow("interval not a number") << QStringList{"--interval", "soon", "a.tvk"};
    QTest::newRow("port out of range") << QStringList{"--port", "0", "a.tvk"};
    QTest::newRow("--send without a text") << QStringList{"--send"};
}

void TestPlayBoard::badArguments() {
    QFETCH(QStringList, arguments);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(QStringLiteral("Usage: orvn16-play")), qPrintable(result.err));
    QCOMPARE(result.out, QString());
    QTest::qWait(50);
    QCOMPARE(board.logLines(), QStringList());
}

void TestPlayBoard::noBoard_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("AUTO, no board") << QStringList{"--port", "AUTO"} << "no board found";
    QTest::newRow("chosen port without a device") << QStringList{"--port", "7"} << "port 7";
    QTest::newRow("device path that does not exist")
        << QStringList{"--device", "/nonexistent/tty"} << "/nonexistent/tty";
    QTest::newRow("--send, no board") << QStringList{"--send", "#00P1500!"} << "no board found";
}

void TestPlayBoard::noBoard() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    if (!arguments.contains(QStringLiteral("--send")))
        arguments << writeSequence("#00P1500!\r\n");
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
}

// A control character in a file name reaches the terminal escaped, never as it is.
void TestPlayBoard::namesEscapedOnTheTerminal() {
    const QString name = m_dir->filePath(QStringLiteral("red\x1b[31m.tvk"));
    const Run result = run({"--port", "7", name});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(!result.err.contains(QChar(0x1b)), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("red\\x1b[31m.tvk")), qPrintable(result.err));
}

// A relative --device path is taken against the current folder, not under /dev/.
void TestPlayBoard::relativeDevicePath() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    const QString link = board.scratchPath(QStringLiteral("board.lnk"));
    QVERIFY2(board.start({"--link", link}), qPrintable(board.errorText()));
    QProcess player;
    player.setWorkingDirectory(QFileInfo(link).absolutePath());
    startPlayer(player, {"--device", "board.lnk", "--send", "#04P1400!"});
    QVERIFY(player.waitForFinished(30000));
    QCOMPARE(player.readAllStandardError(), QByteArray());
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(board.waitForLogLines(1));
    QCOMPARE(board.logLines(), QStringList{"#04P1400!"});
}

// A board that takes nothing is lost after the --timeout: exit 1 with a message naming the
// device. Nobody reads the pseudo-terminal, and the test keeps its buffer full from its own
// side (opening the device empties it once), so the player's bytes find no room.
void TestPlayBoard::stalledBoardIsLost_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("playing") << QStringList{"--loop", "--interval", "20", "<file>"};
    QStringList texts{"--send"};
    for (int k = 0; k < 20; ++k)
        texts << QStringLiteral("#%1P1500!").arg(k % 16, 2, 10, QLatin1Char('0'));
    QTest::newRow("sending") << texts;
}

void TestPlayBoard::stalledBoardIsLost() {
    QFETCH(QStringList, arguments);
    SilentPty pty;
    QVERIFY(pty.isValid());
    const int writer =
        ::open(QFile::encodeName(pty.slavePath()).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    QVERIFY(writer >= 0);
    termios raw = {};
    QVERIFY(::tcgetattr(writer, &raw) == 0);
    ::cfmakeraw(&raw);
    QVERIFY(::tcsetattr(writer, TCSANOW, &raw) == 0);
    std::atomic<bool> filling{true};
    std::thread filler([writer, &filling] {
        const QByteArray chunk(4096, 'x');
        while (filling) {
            while (::write(writer, chunk.constData(), size_t(chunk.size())) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    arguments.replaceInStrings(QStringLiteral("<file>"), writeSequence("#00P1500!\r\n"));
    const Run result =
        run(QStringList{"--device", pty.slavePath(), "--timeout", "0.5", "--quiet"} + arguments);
    filling = false;
    filler.join();
    ::close(writer);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(pty.slavePath()), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("taken nothing")), qPrintable(result.err));
}

// A board that stops reading in the middle of a timed move: each in-between step waits for the
// one before it to leave the device library's queue (the newest wins), so no backlog piles up
// and nothing is refused; the board is lost after the --timeout, exit 1. The test reads the
// pseudo-terminal until the first line has come, then reads nothing more and keeps its buffer
// full from its own side.
void TestPlayBoard::stoppedBoardMidMoveBuildsNoBacklog() {
    SilentPty pty;
    QVERIFY(pty.isValid());
    std::atomic<bool> running{true};
    std::atomic<bool> firstLineRead{false};
    std::thread board([&pty, &running, &firstLineRead] {
        const QByteArray firstLine("#00P0500!#01P0500!#02P0500!#03P0500!");
        QByteArray received;
        while (running && !received.contains(firstLine)) {
            pollfd ready{pty.master(), POLLIN, 0};
            char buffer[256];
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, qsizetype(n));
        }
        firstLineRead = true;
        const int writer = ::open(QFile::encodeName(pty.slavePath()).constData(),
                                  O_WRONLY | O_NONBLOCK | O_NOCTTY);
        if (writer < 0)
            return;
        const QByteArray chunk(4096, 'x');
        while (running) {
            while (::write(writer, chunk.constData(), size_t(chunk.size())) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::close(writer);
    });
    const QString path = writeSequence("#00P0500!#01P0500!#02P0500!#03P0500!\r\n"
                                       "#00P2500!#01P2500!#02P2500!#03P2500!T8000\r\n");
    const Run result =
        run({"--device", pty.slavePath(), "--timeout", "2", "--interval", "20", "--quiet", path});
    running = false;
    board.join();
    QVERIFY(firstLineRead);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(!result.err.contains(QStringLiteral(" was not sent: the board on ")),
             qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("taken nothing")), qPrintable(result.err));
}

// Interrupted at any moment (before the handler could be in place, while texts wait, as the
// wait for the queue goes on), --send ends with 130 and nothing else. The player starts with
// the signals blocked, so one sent before its handler is in place waits for it.
void TestPlayBoard::sendInterruptedKeeps130() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    QStringList arguments{"--port", "7", "--send"};
    for (int k = 0; k < 200; ++k)
        arguments << QStringLiteral("#%1P1%2!")
                         .arg(k % 16, 2, 10, QLatin1Char('0'))
                         .arg(k % 1000, 3, 10, QLatin1Char('0'));
    for (int attempt = 0; attempt < 40; ++attempt) {
        QProcess player;
        player.setChildProcessModifier([] {
            sigset_t stops;
            sigemptyset(&stops);
            sigaddset(&stops, SIGINT);
            sigaddset(&stops, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &stops, nullptr);
        });
        startPlayer(player, arguments);
        // From at once to well into the sending (200 commands take about 2 s on the wire).
        QTest::qWait((attempt * 37) % 400);
        ::kill(pid_t(player.processId()), attempt % 2 ? SIGINT : SIGTERM);
        QVERIFY(player.waitForFinished(30000));
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 130);
        QCOMPARE(player.readAllStandardError(), QByteArray());
    }
}

QTEST_GUILESS_MAIN(TestPlayBoard)
#include "test_play_board.moc"
