// The virtual board kxsim as a process: its pty, log, link, pacing and exit.
#include "KxSimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A client end of the board's pty, opened raw like a serial program would.
class Client {
public:
    explicit Client(const QString &path) {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios settings{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(m_fd, TCSANOW, &settings);
        }
    }
    ~Client() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    bool send(const QByteArray &bytes) {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Reads what arrives within `timeoutMs`, stopping once `expected` bytes came.
    QByteArray receive(int expected, int timeoutMs) {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < expected && timer.elapsed() < timeoutMs) {
            char buffer[64];
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_fd, &set);
            timeval wait{0, 10000};
            if (::select(m_fd + 1, &set, nullptr, nullptr, &wait) > 0) {
                const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                got.append(buffer, count);
            }
        }
        return got;
    }

private:
    int m_fd = -1;
};

// Monotonic milliseconds, the clock kxsim stamps its log with.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

class TestKxsim : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void answersTheProbe();
    void logsEachTextAsItCame();
    void verboseReportsMoves();
    void ptyOutlivesItsClients();
    void pacesReading();
    void timestampsFollowTheWire();
    void lateWakeKeepsFramesWhole();
    void stampsStayWithinRealTime();
    void sleepsWhileBytesAreOnTheWire();
    void pauseAfterAnIdleWireKeepsTheFrame();
    void exitsCleanlyOnSignal_data();
    void exitsCleanlyOnSignal();
    void linkPlace_data();
    void linkPlace();
    void endsWithItsParent_data();
    void endsWithItsParent();
};

void TestKxsim::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // part of stdout, or of stderr on failure
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: kxsim";
    QTest::newRow("help names the probe") << QStringList{"-h"} << 0 << "#?!";
    QTest::newRow("bad pace") << QStringList{"--pace", "x"} << 2 << "--pace";
    QTest::newRow("help names timestamps") << QStringList{"--help"} << 0 << "--timestamps";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "unknown argument";
    QTest::newRow("log cannot be opened")
        << QStringList{"--log", "/nonexistent/dir/log"} << 1 << "/nonexistent/dir/log";
}

void TestKxsim::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess process;
    process.start(QStringLiteral(KXSIM_PATH), arguments);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString text = QString::fromLocal8Bit(exitCode == 0 ? process.readAllStandardOutput()
                                                              : process.readAllStandardError());
    QVERIFY2(text.contains(output), qPrintable(text));
}

void TestKxsim::answersTheProbe() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    QVERIFY(board.ptyPath().startsWith(QLatin1String("/dev/")));
    Client client(board.ptyPath());
    QVERIFY(client.isOpen());
    QVERIFY(client.send("#?!"));
    QCOMPARE(client.receive(9, 5000), QByteArray("ORVN-16\r\n"));
    QVERIFY(client.send("#03P1500!hello"));
    QCOMPARE(client.receive(1, 200), QByteArray()); // only the probe is answered
}

void TestKxsim::logsEachTextAsItCame() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    Client client(board.ptyPath());
    QVERIFY(client.isOpen());
    QVERIFY(client.send("#03P1500!#04P0500!junk"));
    QVERIFY(board.waitForLogLines(3));
    QVERIFY(client.send("more junk\r\n"));
    QVERIFY(board.waitForLogLines(4));
    QTest::qWait(100);
    QCOMPARE(board.logLines(), (QStringList{"#03P1500!", "#04P0500!", "junk", "more junk\\r\\n"}));
}

void TestKxsim::verboseReportsMoves() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--verbose"}), qPrintable(board.errorText()));
    Client client(board.ptyPath());
    QVERIFY(client.send("#03P1700!#16P1500!#03P0900!"));
    QVERIFY(board.waitForLogLines(3));
    QVERIFY(board.stop(SIGTERM));
    const QString report = QString::fromLocal8Bit(board.process().readAllStandardError());
    QVERIFY2(report.contains("channel 03: 1500 -> 1700"), qPrintable(report));
    QVERIFY2(report.contains("channel 03: 1700 -> 900"), qPrintable(report));
    QVERIFY2(!report.contains("channel 16"), qPrintable(report));
}

void TestKxsim::ptyOutlivesItsClients() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    for (int session = 0; session < 3; ++session) {
        Client client(board.ptyPath());
        QVERIFY(client.isOpen());
        QVERIFY(client.send("#?!"));
        QCOMPARE(client.receive(9, 5000), QByteArray("ORVN-16\r\n"));
    }
    QCOMPARE(board.logLines().size(), 3);
    QCOMPARE(board.process().state(), QProcess::Running);
}

void TestKxsim::pacesReading() {
    // 1200 baud is 120 bytes a second: 60 bytes take half a second on the wire.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "1200"}), qPrintable(board.errorText()));
    Client client(board.ptyPath());
    QByteArray commands;
    for (int i = 0; i < 6; ++i)
        commands += QByteArray("#0") + QByteArray::number(i) + "P1500!";
    commands += "tail..";
    QCOMPARE(commands.size(), 60);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(client.send(commands));
    QVERIFY(board.waitForLogLines(7));
    const qint64 elapsed = timer.elapsed();
    qInfo("60 bytes paced at 1200 baud were logged after %lld ms (wire time 500 ms)", elapsed);
    // Only a lower bound: a slow machine makes it later, never sooner.
    QVERIFY2(elapsed >= 450, qPrintable(QString::number(elapsed)));
}

void TestKxsim::timestampsFollowTheWire() {
    // Texts written at once reach the board back to back: at 1200 baud each 9-byte command
    // arrives 75 ms after the one before, whenever the board process happens to wake.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "1200", "--timestamps"}), qPrintable(board.errorText()));
    Client client(board.ptyPath());
    QVERIFY(client.send("#00P0500!#01P0600!#02P0700!tail"));
    QVERIFY(board.waitForLogLines(4));
    const QStringList lines = board.logLines();
    QStringList texts;
    QList<double> stamps;
    for (const QString &line : lines) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        QVERIFY2(space > 0, qPrintable(line));
        bool ok = false;
        stamps << line.left(space).toDouble(&ok);
        QVERIFY2(ok, qPrintable(line));
        texts << line.mid(space + 1);
    }
    QCOMPARE(texts, (QStringList{"#00P0500!", "#01P0600!", "#02P0700!", "tail"}));
    // Microseconds apart, give or take the stamps' rounding.
    const auto apart = [&stamps](int k) { return qRound((stamps[k] - stamps[k - 1]) * 1000); };
    QVERIFY2(qAbs(apart(1) - 75000) <= 2, qPrintable(lines.join('|')));
    QVERIFY2(qAbs(apart(2) - 75000) <= 2, qPrintable(lines.join('|')));
    // The typed tail ends at its last byte's arrival, not when the idle gap noticed it.
    QVERIFY2(qAbs(apart(3) - 33333) <= 2, qPrintable(lines.join('|')));
}

void TestKxsim::lateWakeKeepsFramesWhole() {
    // The board is held up in the middle of a frame for longer than the idle gap, as on a busy
    // machine: the bytes still waiting belong to the same text.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "1200"}), qPrintable(board.errorText()));
    Client client(board.ptyPath());
    const QStringList commands{"#00P0500!", "#01P0600!", "#02P0700!"};
    QVERIFY(client.send(commands.join(QString()).toLatin1()));
    QTest::qWait(40);
    const auto pid = pid_t(board.process().processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QTest::qWait(100);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QVERIFY(board.waitForLogLines(3));
    QTest::qWait(100);
    QCOMPARE(board.logLines(), commands);
}

void TestKxsim::stampsStayWithinRealTime() {
    // Each text is stamped no sooner than its write plus its time on the wire, and the board
    // logs it no sooner than that stamp: bursts, single commands and writes after a pause alike.
    constexpr double byteMs = 10 * 1000.0 / 9600;
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600", "--timestamps"}), qPrintable(board.errorText()));
    Client client(board.ptyPath());
    const QList<QByteArray> writes{"#00P0500!#01P0600!#02P0700!", "#03P0800!", "#04P0900!",
                                   "#05P1000!#06P1100!"};
    int lines = 0;
    for (int round = 0; round < 3; ++round) {
        for (const QByteArray &write : writes) {
            const double writtenAt = nowMs();
            QVERIFY(client.send(write));
            const int texts = int(write.size() / 9);
            lines += texts;
            QVERIFY(board.waitForLogLines(lines));
            const double seenAt = nowMs();
            const QStringList log = board.logLines();
            for (int k = 0; k < texts; ++k) {
                const QString &line = log[lines - texts + k];
                const double stamp = line.section(QLatin1Char(' '), 0, 0).toDouble();
                const double earliest = writtenAt + 9 * (k + 1) * byteMs;
                // The stamps' three decimals round to a microsecond.
                QVERIFY2(
                    stamp >= earliest - 0.001,
                    qPrintable(QStringLiteral("%1 before %2").arg(line).arg(earliest, 0, 'f')));
                QVERIFY2(stamp <= seenAt,
                         qPrintable(QStringLiteral("%1 after %2").arg(line).arg(seenAt, 0, 'f')));
            }
            // Also after an idle wire.
            if (round == 1)
                QTest::qWait(30);
        }
    }
}

// CPU time the process has used, in clock ticks (it does not grow while it waits for a core).
qint64 cpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

void TestKxsim::sleepsWhileBytesAreOnTheWire() {
    // Half a second of wire after an idle wire: the board waits for each byte's arrival instead
    // of spinning through it.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "1200"}), qPrintable(board.errorText()));
    Client client(board.ptyPath());
    QTest::qWait(100);
    const qint64 pid = board.process().processId();
    const qint64 before = cpuTicks(pid);
    QVERIFY(before >= 0);
    QByteArray commands;
    for (int i = 0; i < 6; ++i)
        commands += QByteArray("#0") + QByteArray::number(i) + "P1500!";
    commands += "tail..";
    QVERIFY(client.send(commands));
    QVERIFY(board.waitForLogLines(7));
    const qint64 used = cpuTicks(pid) - before;
    const qint64 ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    QVERIFY2(used * 1000 < 100 * ticksPerSecond, qPrintable(QString::number(used)));
}

void TestKxsim::pauseAfterAnIdleWireKeepsTheFrame() {
    // Written in two pieces a moment apart, long after the wire was last busy: the pause between
    // them is far shorter than the gap, so the board reads one command.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600", "--gap", "2000"}), qPrintable(board.errorText()));
    Client client(board.ptyPath());
    QTest::qWait(2500);
    QVERIFY(client.send("#03P"));
    QTest::qWait(20);
    QVERIFY(client.send("1500!"));
    QVERIFY(board.waitForLogLines(1));
    QCOMPARE(board.logLines(), QStringList{QStringLiteral("#03P1500!")});
}

void TestKxsim::exitsCleanlyOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestKxsim::exitsCleanlyOnSignal() {
    QFETCH(int, signal);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    const QString link = board.scratchPath(QStringLiteral("board"));
    // A long gap keeps the last text unfinished until the signal.
    QVERIFY2(board.start({"--link", link, "--gap", "10000"}), qPrintable(board.errorText()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), board.ptyPath());
    Client client(board.ptyPath());
    QVERIFY(client.send("#03P1500!tail"));
    QVERIFY(board.waitForLogLines(1));

    QVERIFY(board.stop(signal));
    QCOMPARE(board.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.process().exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QCOMPARE(board.logLines(), (QStringList{"#03P1500!", "tail"}));
}

void TestKxsim::linkPlace_data() {
    QTest::addColumn<QString>("existing"); // what is at the link's place before the start
    QTest::addColumn<bool>("starts");
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("stale symbolic link") << "symlink" << true;
    QTest::newRow("plain file is kept") << "file" << false;
}

void TestKxsim::linkPlace() {
    QFETCH(QString, existing);
    QFETCH(bool, starts);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    const QString link = board.scratchPath(QStringLiteral("board"));
    if (existing == QLatin1String("symlink")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/nonexistent"), link));
    } else if (existing == QLatin1String("file")) {
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }

    QCOMPARE(board.start({"--link", link}), starts);
    if (starts) {
        QCOMPARE(QFileInfo(link).symLinkTarget(), board.ptyPath());
        return;
    }
    if (board.process().state() != QProcess::NotRunning)
        QVERIFY(board.process().waitForFinished(5000));
    QCOMPARE(board.process().exitCode(), 1);
    QFile file(link);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

namespace {

// Gone, or a zombie nobody reaps (a container's first process may not): either way it stopped.
bool processEnded(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = status.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 || stat.mid(end + 2, 1) == "Z";
}

} // namespace

// A test that aborts or is killed (a sanitizer's abort, a timeout's SIGKILL) takes its board
// with it: no kxsim is left running once the process that started it is gone.
void TestKxsim::endsWithItsParent_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("SIGKILL") << int(SIGKILL) << QStringList{};
    QTest::newRow("SIGABRT, a linked board") << int(SIGABRT) << QStringList{"--link", "<link>"};
}

void TestKxsim::endsWithItsParent() {
#ifndef Q_OS_LINUX
    QSKIP("The board follows its parent through Linux's parent-death signal");
#endif
    QFETCH(int, signal);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("board"));
    arguments.replaceInStrings(QStringLiteral("<link>"), link);
    QProcess parent;
    parent.start(QStringLiteral(KXSIM_PARENT_PATH),
                 QStringList{QStringLiteral(KXSIM_PATH)} + arguments);
    QVERIFY(parent.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(parent.canReadLine() || parent.state() == QProcess::NotRunning, 10000);
    const QList<QByteArray> started = parent.readLine().trimmed().split(' ');
    QVERIFY2(started.size() == 2, qPrintable(parent.readAllStandardError()));
    const qint64 board = started.first().toLongLong();
    QVERIFY(board > 0);
    QVERIFY(!processEnded(board));

    ::kill(pid_t(parent.processId()), signal);
    QVERIFY(parent.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(board), 10000);
    // Ended by the signal it ends on cleanly: its link is gone with it.
    if (arguments.contains(link))
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestKxsim)
#include "test_kxsim.moc"
