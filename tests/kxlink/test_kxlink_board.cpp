// The real link library against the virtual board kxsim on a pseudo-terminal.
#include "KxSimProcess.h"
#include "ScanLoop.h"
#include "SilentPty.h"
#include "kxlink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Far above the library's documented waits (100 ms); only a hang exceeds it.
constexpr qint64 hangGuardMs = 2000;

// Adds user and system time of the whole process, so a spin on the library's own thread counts as
// much as one in the caller's event loop, while the board, a separate process, is left out. With
// 120000 µs of user and 35000 µs of system time and no full seconds it returns 155.
qint64 cpuTimeMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Returns a copy, so the text stays as it was whatever the library is asked next. The message
// belongs to the calling thread: a failure on another thread has to be read there.
QString lastError() {
    return QString::fromUtf8(kx_last_error());
}

} // namespace

class TestKxlinkBoard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void initAndDetectFindTheBoard_data();
    void initAndDetectFindTheBoard();
    void detectWithoutAnAnswer();
    void execToADeviceThatTakesNothing();
    void burstFollowsTheWire();
    void dropKeepsWhatTheSystemHolds();
    void execArrivesExactly_data();
    void execArrivesExactly();
    void callsWithoutAnOpenPort_data();
    void callsWithoutAnOpenPort();
    void initFailures_data();
    void initFailures();
    void initClosesThePreviousPort();
    void boardKilledWhileConnected_data();
    void boardKilledWhileConnected();
    void permissionDenied_data();
    void permissionDenied();
    void scanFindsTheBoardOnPort15();
    void ticketsFollowTheirText();
    void notificationsTellWhatLeft();
    void openByPath_data();
    void openByPath();
    void portPaths_data();
    void portPaths();
    void scanCandidates_data();
    void scanCandidates();
    void textsFromTwoThreads();
    void exitWhileTheLinkThreadWrites();
    void callerOnAThreadWithoutEventLoop();
    void callerWithoutAnApplication();
    void failuresAreLoggedWithTheirReason();
    void backlogAtABoardThatReadsNothing_data();
    void backlogAtABoardThatReadsNothing();
    void stallCountsOnlyBytesRefused();
    void dropNeverCutsAFrameOnAPseudoTerminal();

private:
    // One folder for the whole run: files left by one row are still there in the next. The names
    // "missing", "none", "gone" and "nothing-here" must not be created in it, because tests use
    // them as paths that do not exist.
    QTemporaryDir m_dir;
};

// Runs before the first test and again from cleanup. An empty device is not the same as none set:
// an empty override means the port has no device, while an unset variable falls back to the
// default table, where port 9 is /dev/ttyS0.
void TestKxlinkBoard::initTestCase() {
    QVERIFY(m_dir.isValid());
    // No real device of this machine may take part.
    for (int port = 1; port <= 20; ++port)
        setPortDevice(port, QString());
}

// Runs after every row, also after a failed check that left the test early, so a port that is
// still open cannot leak into the next one. The test's local board or pseudo-terminal has been
// destroyed by then, so kx_exit has to cope with a port whose other end is gone.
void TestKxlinkBoard::cleanup() {
    kx_exit();
    initTestCase();
}

void TestKxlinkBoard::initAndDetectFindTheBoard_data() {
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("pty path") << false;
    QTest::newRow("symbolic link made by --link") << true;
}

void TestKxlinkBoard::initAndDetectFindTheBoard() {
    QFETCH(bool, throughLink);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    const QString link = m_dir.filePath(QStringLiteral("orvn16"));
    QVERIFY2(board.start(throughLink ? QStringList{"--link", link} : QStringList{}),
             qPrintable(board.errorText()));
    setPortDevice(3, throughLink ? link : board.ptyPath());

    QCOMPARE(kx_init(3, 9600), KX_OK);
    QCOMPARE(lastError(), QString());
    QCOMPARE(kx_detect_device(), KX_DETECTED);
    QCOMPARE(lastError(), QString());
    // A second probe works too: the first answer does not linger.
    QCOMPARE(kx_detect_device(), KX_DETECTED);
    // The log comes from another process and may lag behind the board's answer, so it is waited
    // for before it is compared.
    QVERIFY(board.waitForLogLines(2));
    QCOMPARE(board.logLines(), (QStringList{"#?!", "#?!"}));
}

// Silence is a result of its own, KX_NO_ANSWER, and not a failure of the port. The message still
// names the device, so a caller can say which one stayed quiet.
void TestKxlinkBoard::detectWithoutAnAnswer() {
    SilentPty pty;
    QVERIFY(pty.isValid());
    setPortDevice(4, pty.slavePath());
    QCOMPARE(kx_init(4, 9600), KX_OK);

    QElapsedTimer timer;
    timer.start();
    const int32_t result = kx_detect_device();
    const qint64 elapsed = timer.elapsed();
    qInfo("detect without an answer returned after %lld ms", elapsed);
    QCOMPARE(result, KX_NO_ANSWER);
    QVERIFY(elapsed < hangGuardMs);
    QVERIFY2(lastError().contains(pty.slavePath()), qPrintable(lastError()));
    // The port stays open for the caller's kx_exit.
    QCOMPARE(kx_exec("#03P1500!"), KX_OK);
}

void TestKxlinkBoard::execToADeviceThatTakesNothing() {
    // Nobody reads the other end, so the pty's buffer fills up; at a fast baud rate the library
    // hands it bytes quickly enough to find that out soon.
    SilentPty pty;
    QVERIFY(pty.isValid());
    setPortDevice(4, pty.slavePath());
    QCOMPARE(kx_init(4, 921600), KX_OK);
    QCOMPARE(kx_stalled_ms(), 0);

    // More than the pseudo-terminal's buffer takes, well within the queue's limit.
    const QByteArray text(1024, 'x');
    qint64 slowest = 0;
    // 64 texts of 1024 bytes are 65536 bytes. Five seconds of wire at 921600 baud, ten bits to the
    // byte, allow 460800, so every text must be taken with KX_OK and without blocking, even though
    // nobody reads.
    for (int i = 0; i < 64; ++i) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(kx_exec(text.constData()), KX_OK);
        slowest = qMax(slowest, timer.elapsed());
    }
    // The stall begins only once the pseudo-terminal is full, so this may take a while. It has to
    // reach KX_WRITE_TIMEOUT_MS before the next kx_exec, as that call reports KX_ERR_TIMEOUT for a
    // device that has been silent that long.
    QTRY_VERIFY_WITH_TIMEOUT(kx_stalled_ms() >= KX_WRITE_TIMEOUT_MS, 30000);
    QElapsedTimer execTimer;
    execTimer.start();
    const int32_t result = kx_exec(text.constData());
    slowest = qMax(slowest, execTimer.elapsed());
    qInfo("slowest kx_exec to a full device: %lld ms", slowest);
    QVERIFY2(result == KX_ERR_TIMEOUT, qPrintable(lastError()));
    QVERIFY2(lastError().contains(QLatin1String("queued")), qPrintable(lastError()));
    QVERIFY(slowest < hangGuardMs);
    QVERIFY(kx_pending() > 0);
    // The device's silence is counted from its last byte taken, and keeps growing.
    const int32_t stalled = kx_stalled_ms();
    QVERIFY2(stalled >= KX_WRITE_TIMEOUT_MS, qPrintable(QString::number(stalled)));
    // The bound below is 10 ms less than the wait, which leaves room for rounding to whole
    // milliseconds. No text is handed over in between, so the growth comes from time alone.
    QTest::qWait(50);
    QVERIFY(kx_stalled_ms() >= stalled + 40);

    // Closing gives up on the text the device will not take instead of waiting for it, and still
    // counts as success. Afterwards kx_pending answers with an error code rather than 0.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(kx_exit(), KX_OK);
    qInfo("kx_exit with text still queued: %lld ms", timer.elapsed());
    QVERIFY(timer.elapsed() < hangGuardMs);
    QCOMPARE(kx_pending(), KX_ERR_NOT_OPEN);
}

void TestKxlinkBoard::burstFollowsTheWire() {
    // A slider dragged far faster than 9600 baud carries, with a typed text in the middle: the
    // board gets the final position of each channel, the typed text whole and in its place,
    // and far fewer texts than were handed over.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    QCOMPARE(kx_init(7, 9600), KX_OK);

    const auto command = [](int channel, int position) {
        return QStringLiteral("#%1P%2!")
            .arg(channel, 2, 10, QLatin1Char('0'))
            .arg(position, 4, 10, QLatin1Char('0'))
            .toLatin1();
    };
    QElapsedTimer queueing;
    queueing.start();
    for (int i = 0; i < 1000; ++i) {
        QCOMPARE(kx_exec(command(0, 500 + 2 * i).constData()), KX_OK);
        if (i == 499)
            QCOMPARE(kx_exec("hello board"), KX_OK);
    }
    QCOMPARE(kx_exec(command(1, 700).constData()), KX_OK);
    // The wire carries a command in 9.375 ms; while this test queued it sent that many, and
    // about one more the system held. Then at most the two channel-0 slots around the typed
    // text, the typed text and channel 1 still waited.
    const qint64 sentWhileQueueing = queueing.elapsed() * 9600 / (10 * 9 * 1000);
    QVERIFY(kx_pending() < 1000 * 9);

    const QDeadlineTimer deadline(10000);
    while (!board.logLines().contains(QLatin1String("#01P0700!")) && !deadline.hasExpired())
        QVERIFY(board.waitForLogLines(int(board.logLines().size()) + 1));
    QTest::qWait(100);
    const QStringList log = board.logLines();
    qInfo("%lld texts reached the board, at most %lld allowed", qlonglong(log.size()),
          qlonglong(sentWhileQueueing + 8));
    QVERIFY2(log.size() <= sentWhileQueueing + 8, qPrintable(log.join(' ')));
    QCOMPARE(log.last(), QStringLiteral("#01P0700!"));
    QCOMPARE(log.at(log.size() - 2), QStringLiteral("#00P2498!"));
    QCOMPARE(log.count(QStringLiteral("hello board")), 1);
    const qsizetype barrier = log.indexOf(QStringLiteral("hello board"));
    for (qsizetype k = 0; k < log.size() - 1; ++k) {
        if (k == barrier)
            continue;
        QVERIFY2(log[k].startsWith(QLatin1String("#00P")), qPrintable(log[k]));
        // Positions only grow, and none from after the typed text comes before it.
        const int position = log[k].mid(4, 4).toInt();
        QVERIFY2(k < barrier ? position <= 1498 : position > 1498, qPrintable(log[k]));
        if (k > 0 && k - 1 != barrier)
            QVERIFY(position > log[k - 1].mid(4, 4).toInt());
    }
    QCOMPARE(kx_pending(), 0);
}

void TestKxlinkBoard::dropKeepsWhatTheSystemHolds() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    QCOMPARE(kx_init(7, 9600), KX_OK);
    for (int channel = 0; channel < 16; ++channel) {
        const QByteArray text =
            QStringLiteral("#%1P0800!").arg(channel, 2, 10, QLatin1Char('0')).toLatin1();
        QCOMPARE(kx_exec(text.constData()), KX_OK);
    }
    const int32_t waiting = kx_pending();
    QVERIFY(waiting > 0);
    // The link thread may hand over another command between the two calls.
    const int32_t dropped = kx_drop();
    QVERIFY2(dropped > 0 && dropped <= waiting && dropped % 9 == 0,
             qPrintable(QString::number(dropped)));
    QCOMPARE(kx_pending(), 0);
    // What the system already held goes out (about one command, more only if this test was
    // held up while queueing; a pseudo-terminal's too): whole commands, in order, none of those
    // dropped.
    const qsizetype handedOver = 16 - dropped / 9;
    QVERIFY(board.waitForLogLines(int(handedOver)));
    // Anything more would show up within a few idle gaps.
    QTest::qWait(100);
    const QStringList log = board.logLines();
    QVERIFY2(log.size() == handedOver, qPrintable(log.join(' ')));
    for (qsizetype k = 0; k < log.size(); ++k)
        QCOMPARE(log[k], QStringLiteral("#%1P0800!").arg(k, 2, 10, QLatin1Char('0')));
    QCOMPARE(kx_drop(), 0);
}

void TestKxlinkBoard::execArrivesExactly_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("one command") << QStringList{"#03P1500!"} << QStringList{"#03P1500!"};
    QTest::newRow("commands back to back")
        << QStringList{"#03P1500!", "#04P0500!", "#15P2500!", "#00P0501!"}
        << QStringList{"#03P1500!", "#04P0500!", "#15P2500!", "#00P0501!"};
    // An empty text is accepted with KX_OK and puts no bytes on the wire, so the board logs the
    // one command and nothing around it.
    QTest::newRow("empty text sends nothing")
        << QStringList{"", "#00P0500!", ""} << QStringList{"#00P0500!"};
    QTest::newRow("typed text, then a command")
        << QStringList{"hello board", "#01P1000!"} << QStringList{"hello board", "#01P1000!"};
    // The board logs by frame, not by text: the second text holds a complete frame and one loose
    // byte and becomes two lines. The one-digit channel also shows that the library passes a typed
    // frame on as it is and does not pad it.
    QTest::newRow("a command, then typed text")
        << QStringList{"#01P1000!", "#1P1000!x"} << QStringList{"#01P1000!", "#1P1000!", "x"};
}

void TestKxlinkBoard::execArrivesExactly() {
    QFETCH(QStringList, texts);
    QFETCH(QStringList, log);
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    QCOMPARE(kx_init(7, 9600), KX_OK);

    for (const QString &text : texts)
        QCOMPARE(kx_exec(text.toLatin1().constData()), KX_OK);
    QVERIFY(board.waitForLogLines(int(log.size())));
    // Anything more would show up within a few idle gaps.
    QTest::qWait(100);
    QCOMPARE(board.logLines(), log);
}

void TestKxlinkBoard::callsWithoutAnOpenPort_data() {
    QTest::addColumn<bool>("afterFailedInit");
    QTest::newRow("nothing ever opened") << false;
    QTest::newRow("after a failed kx_init") << true;
}

void TestKxlinkBoard::callsWithoutAnOpenPort() {
    QFETCH(bool, afterFailedInit);
    if (afterFailedInit)
        QVERIFY(kx_init(-1, 9600) != KX_OK);

    QCOMPARE(kx_exec("#03P1500!"), KX_ERR_NOT_OPEN);
    QVERIFY(!lastError().isEmpty());
    QCOMPARE(kx_exec(""), KX_ERR_NOT_OPEN);
    QCOMPARE(kx_exec(nullptr), KX_ERR_ARG);
    // The ticket is written 0 whatever refused the text.
    uint32_t ticket = 77;
    QCOMPARE(kx_queue("#03P1500!", &ticket), KX_ERR_NOT_OPEN);
    QCOMPARE(ticket, 0u);
    ticket = 77;
    QCOMPARE(kx_queue(nullptr, &ticket), KX_ERR_ARG);
    QCOMPARE(ticket, 0u);
    QCOMPARE(kx_queued(1), KX_ERR_NOT_OPEN);
    QCOMPARE(kx_stalled_ms(), 0);
    const int32_t detect = kx_detect_device();
    QCOMPARE(detect, KX_ERR_NOT_OPEN);
    QVERIFY((detect & 0xff) != 1);
    QCOMPARE(kx_exit(), KX_OK);
    QCOMPARE(kx_exit(), KX_OK);
    QCOMPARE(lastError(), QString());
}

void TestKxlinkBoard::initFailures_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("baud");
    // "<file>" stands for a plain file, "<missing>" for a path that does not exist.
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("errorPart"); // "<device>": the device path

    QTest::newRow("port -1") << -1 << 9600 << "" << int(KX_ERR_PORT) << "-1";
    QTest::newRow("port 0") << 0 << 9600 << "" << int(KX_ERR_PORT) << "out of range";
    // One more than a byte holds. The message must show 256 and not a number cut down to 0.
    QTest::newRow("port 256") << 256 << 9600 << "" << int(KX_ERR_PORT) << "256";
    // Ports without a device share one result code but not one message: an empty override is
    // reported by its variable's name, a port past the default table by its number.
    QTest::newRow("empty override") << 5 << 9600 << "" << int(KX_ERR_NO_DEVICE) << "KXLINK_COM5";
    QTest::newRow("beyond the default table")
        << 21 << 9600 << "<unset>" << int(KX_ERR_NO_DEVICE) << "port 21";
    QTest::newRow("missing device")
        << 6 << 9600 << "<missing>" << int(KX_ERR_NOT_FOUND) << "<device>";
    QTest::newRow("plain file") << 6 << 9600 << "<file>" << int(KX_ERR_OPEN) << "<device>";
    QTest::newRow("/dev/null") << 6 << 9600 << "/dev/null" << int(KX_ERR_OPEN) << "/dev/null";
    // /dev/null with a valid rate gives KX_ERR_OPEN in the row above, so KX_ERR_BAUD here shows
    // that the rate's error comes before the device's.
    QTest::newRow("baud 0") << 6 << 0 << "/dev/null" << int(KX_ERR_BAUD) << "0";
    QTest::newRow("negative baud") << 6 << -9600 << "/dev/null" << int(KX_ERR_BAUD) << "-9600";
}

void TestKxlinkBoard::initFailures() {
    QFETCH(int, port);
    QFETCH(int, baud);
    QFETCH(QString, device);
    QFETCH(int, result);
    QFETCH(QString, errorPart);

    if (device == QLatin1String("<missing>")) {
        device = m_dir.filePath(QStringLiteral("missing"));
    } else if (device == QLatin1String("<file>")) {
        device = m_dir.filePath(QStringLiteral("plain"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // initTestCase empties ports 1 to 20 only, so port 21 could still be set by the environment
    // the test was started in. The ports out of range get no variable at all.
    if (device == QLatin1String("<unset>"))
        qunsetenv("KXLINK_COM21");
    else if (port >= 1 && port <= 20)
        setPortDevice(port, device);
    // Has to follow the replacement of the device marks, so that the expected message holds the
    // real path.
    errorPart.replace(QLatin1String("<device>"), device);

    // A board open before must not stay open after a failed kx_init.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    // No row uses port 1 as its failing port, so this mapping does not overwrite the row's own
    // device.
    setPortDevice(1, board.ptyPath());
    QCOMPARE(kx_init(1, 9600), KX_OK);

    // The board is open at this point. Both calls below must answer KX_ERR_NOT_OPEN, which shows
    // that the failed call closed it instead of leaving texts to go to the old port.
    QCOMPARE(kx_init(int16_t(port), baud), result);
    QVERIFY2(lastError().contains(errorPart), qPrintable(lastError()));
    QCOMPARE(kx_exec("#03P1500!"), KX_ERR_NOT_OPEN);
    QCOMPARE(kx_detect_device(), KX_ERR_NOT_OPEN);
}

void TestKxlinkBoard::initClosesThePreviousPort() {
    KxSimProcess first(QStringLiteral(KXSIM_PATH));
    KxSimProcess second(QStringLiteral(KXSIM_PATH));
    QVERIFY2(first.start(), qPrintable(first.errorText()));
    QVERIFY2(second.start(), qPrintable(second.errorText()));
    setPortDevice(1, first.ptyPath());
    setPortDevice(2, second.ptyPath());

    QCOMPARE(kx_init(1, 9600), KX_OK);
    QCOMPARE(kx_init(1, 9600), KX_OK); // the same port again
    QCOMPARE(kx_init(2, 9600), KX_OK);
    QCOMPARE(kx_exec("#02P0900!"), KX_OK);
    QVERIFY(second.waitForLogLines(1));
    QCOMPARE(second.logLines(), QStringList{"#02P0900!"});
    // Also shows that opening a port sends nothing by itself: the first board was opened twice and
    // has seen no byte.
    QVERIFY(first.logLines().isEmpty());
}

void TestKxlinkBoard::boardKilledWhileConnected_data() {
    QTest::addColumn<bool>("eventLoopRuns");
    QTest::newRow("event loop runs before the next call") << true;
    QTest::newRow("next call at once") << false;
}

void TestKxlinkBoard::boardKilledWhileConnected() {
    QFETCH(bool, eventLoopRuns);
    {
        KxSimProcess board(QStringLiteral(KXSIM_PATH));
        QVERIFY2(board.start(), qPrintable(board.errorText()));
        setPortDevice(9, board.ptyPath());
        QCOMPARE(kx_init(9, 9600), KX_OK);
        QCOMPARE(kx_detect_device(), KX_DETECTED);
        // Waiting for the process to end makes sure that its side of the pseudo-terminal is
        // closed. Otherwise the next call could still find a working port.
        board.process().kill();
        QVERIFY(board.process().waitForFinished(5000));
    }
    // The two rows reach the failure by different ways: in one the library has 300 ms to notice
    // the hangup, in the other the kx_exec below is the first call after it. Both must end in
    // KX_ERR_IO.
    if (eventLoopRuns) {
        // The hung-up port must not keep the event loop busy.
        const qint64 cpuBefore = cpuTimeMs();
        QTest::qWait(300);
        // A thread spinning on the port would use close to the full 300 ms, and an idle process
        // next to nothing, so half of it separates the two even on a busy machine.
        const qint64 cpuUsed = cpuTimeMs() - cpuBefore;
        qInfo("CPU time in a 300 ms event loop after the board died: %lld ms", cpuUsed);
        QVERIFY2(cpuUsed < 150, "the event loop spins on the dead port");
    }

    QElapsedTimer timer;
    timer.start();
    const int32_t first = kx_exec("#03P1500!");
    const qint64 elapsed = timer.elapsed();
    qInfo("kx_exec after the board died: %d (%s) after %lld ms", first, kx_last_error(), elapsed);
    QVERIFY(elapsed < hangGuardMs);
    QCOMPARE(first, KX_ERR_IO);
    QVERIFY(!lastError().isEmpty());
    QTest::qWait(100); // nothing may spin or crash in the event loop now
    // A dead port keeps answering KX_ERR_IO until the caller closes it. Only after kx_exit does
    // the answer become KX_ERR_NOT_OPEN, which tells a lost board from one that was never opened.
    QCOMPARE(kx_exec("#03P1500!"), KX_ERR_IO);
    QVERIFY((kx_detect_device() & 0xff) != 1);
    QCOMPARE(kx_exit(), KX_OK);
    QCOMPARE(kx_exec("#03P1500!"), KX_ERR_NOT_OPEN);

    // A new board works afterwards.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    setPortDevice(9, board.ptyPath());
    QCOMPARE(kx_init(9, 9600), KX_OK);
    QCOMPARE(kx_detect_device(), KX_DETECTED);
}

void TestKxlinkBoard::permissionDenied_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    // If the helper can open the device in this row, the refusal in the other row comes from the
    // file mode and not from the change of user or the copied files.
    QTest::newRow("read and write for all (control)") << 0666 << int(KX_OK);
    QTest::newRow("no permissions") << 0000 << int(KX_ERR_PERMISSION);
}

void TestKxlinkBoard::permissionDenied() {
    QFETCH(int, mode);
    QFETCH(int, result);
    SilentPty pty;
    QVERIFY(pty.isValid());
    QCOMPARE(::chmod(pty.slavePath().toLocal8Bit().constData(), mode_t(mode)), 0);

    // Root passes any file mode, so the helper drops to user "nobody" first.
    QProcess helper;
    // Runs in the child between fork and exec, so it must keep to plain system calls.
    helper.setChildProcessModifier([] {
        // An ordinary user needs no change: mode 0000 shuts out the owner of the device too.
        if (::geteuid() == 0) {
            ::setgroups(0, nullptr);
            // The group has to change before the user, because after setuid the process no longer
            // has the right to do it. Exit code 3 is free for this failure, as the helper itself
            // returns 0 or 2.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        }
    });
    // The build folder may sit where "nobody" cannot go (under /root, say): run copies of the
    // helper and the library from a folder everyone can read.
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    // QTemporaryDir makes its folder for the owner alone, so without this "nobody" could not reach
    // the copies in it.
    QVERIFY(QFile::setPermissions(
        shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    const QString helperCopy = shared.filePath(QStringLiteral("kxlink_tryopen"));
    QVERIFY(QFile::copy(QStringLiteral(KXLINK_TRYOPEN_PATH), helperCopy));
    // The copy carries the library's soname because that is the name the loader searches for in
    // LD_LIBRARY_PATH, set below.
    QVERIFY(QFile::copy(QStringLiteral(KXLINK_LIBRARY_PATH),
                        shared.filePath(QStringLiteral(KXLINK_LIBRARY_SONAME))));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KXLINK_COM2"), pty.slavePath());
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), shared.path());
    helper.setProcessEnvironment(environment);
    helper.start(helperCopy, {QStringLiteral("2"), QStringLiteral("9600")});
    QVERIFY2(helper.waitForFinished(10000), qPrintable(helper.errorString()));
    if (helper.exitCode() == 3)
        QSKIP("running as root and cannot switch to user nobody");
    QCOMPARE(helper.exitCode(), 0);
    const QStringList output = QString::fromUtf8(helper.readAllStandardOutput()).split('\n');
    // The helper prints three lines: "0\n65534\n\n" splits into "0", "65534" and two empty
    // strings. The size is checked before the entries are used.
    QVERIFY2(output.size() >= 3, qPrintable(output.join('|')));
    QVERIFY2(output.at(1) != QLatin1String("0"), "the helper still ran as root");

    QCOMPARE(output.at(0).toInt(), result);
    if (result != KX_OK) {
        QVERIFY2(output.at(2).contains(pty.slavePath()), qPrintable(output.at(2)));
        // Leaves out the first letter, so that the word matches with a capital or without.
        QVERIFY2(output.at(2).contains(QLatin1String("ermission")), qPrintable(output.at(2)));
    }
}

void TestKxlinkBoard::scanFindsTheBoardOnPort15() {
    SilentPty silent;
    QVERIFY(silent.isValid());
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    setPortDevice(4, silent.slavePath());                     // opens, never answers
    setPortDevice(7, m_dir.filePath(QStringLiteral("none"))); // does not exist
    setPortDevice(15, board.ptyPath());
    setPortDevice(16, board.ptyPath()); // never reached

    // The scan has to get past a port that opens but stays silent and one that does not exist, and
    // it leaves the port it found open, so kx_exec works right after it.
    QCOMPARE(scanLikeTheProgram(9600), 15);
    QCOMPARE(kx_exec("#15P2000!"), KX_OK);
    QVERIFY(board.waitForLogLines(2));
    // Ports 15 and 16 lead to the same board, so a scan that went on after its find would show up
    // here as a second probe.
    QCOMPARE(board.logLines(), (QStringList{"#?!", "#15P2000!"}));
}

namespace {
// Holds the link thread in its notifications until opened, as a loaded machine may hold it:
// what is queued meanwhile waits for certain, however slowly the test itself runs. Opens and
// takes the function back when it goes, so a failed check never leaves the link thread held.
class HeldLinkThread {
public:
    HeldLinkThread() { kx_set_notify(&HeldLinkThread::notify, this); }
    ~HeldLinkThread() {
        open();
        kx_set_notify(nullptr, nullptr);
    }
    HeldLinkThread(const HeldLinkThread &) = delete;
    HeldLinkThread &operator=(const HeldLinkThread &) = delete;
    void open() {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    static void notify(void *context, int32_t, uint32_t) {
        auto *self = static_cast<HeldLinkThread *>(context);
        std::unique_lock<std::mutex> guard(self->m_lock);
        self->m_opened.wait(guard, [self] { return self->m_open; });
    }
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};
} // namespace

void TestKxlinkBoard::ticketsFollowTheirText() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    QCOMPARE(kx_init(7, 9600), KX_OK);

    // The link thread stops at its first hand-over (the first command, whose ticket it tells):
    // the texts behind it wait until the checks below are done.
    HeldLinkThread held;
    uint32_t first = 0, second = 0, replacing = 0, typed = 0;
    QStringList expected;
    for (int channel = 0; channel < 12; ++channel) {
        const QString text = QStringLiteral("#%1P0500!").arg(channel, 2, 10, QLatin1Char('0'));
        QCOMPARE(kx_queue(text.toLatin1().constData(), channel == 0 ? &first : nullptr), KX_OK);
        expected << text;
    }
    QCOMPARE(kx_queue("#13P0600!", &second), KX_OK);
    QCOMPARE(kx_queue("hello board", &typed), KX_OK);
    QCOMPARE(kx_queue("#13P0700!", &replacing), KX_OK);
    expected << "#13P0600!"
             << "hello board"
             << "#13P0700!";
    QVERIFY(first != 0);
    QCOMPARE(QSet<uint32_t>({first, second, replacing, typed}).size(), 4);
    QCOMPARE(kx_queued(typed), 1);
    QCOMPARE(kx_queued(second), 1);
    QCOMPARE(kx_queued(replacing), 1);
    QCOMPARE(kx_queued(0), 0);
    QCOMPARE(kx_queued(replacing + 100), 0);
    // A newer command for channel 13 replaces the one behind the typed text in place: its ticket
    // waits with the slot.
    uint32_t newest = 0;
    QCOMPARE(kx_queue("#13P0800!", &newest), KX_OK);
    expected.last() = "#13P0800!";
    QCOMPARE(newest, replacing);
    QCOMPARE(kx_queued(replacing), 1);
    held.open();

    const QDeadlineTimer deadline(hangGuardMs);
    while (kx_queued(typed) == 1 && !deadline.hasExpired())
        QTest::qWait(1);
    QCOMPARE(kx_queued(typed), 0);
    QCOMPARE(kx_queued(first), 0);
    QCOMPARE(kx_queued(second), 0);
    while (kx_queued(newest) == 1 && !deadline.hasExpired())
        QTest::qWait(1);
    QCOMPARE(kx_queued(replacing), 0);
    QVERIFY(board.waitForLogLines(int(expected.size())));
    QTest::qWait(50);
    QCOMPARE(board.logLines(), expected);
    uint32_t empty = 0;
    QCOMPARE(kx_queue("", &empty), KX_OK);
    QVERIFY(empty != 0);
    QCOMPARE(kx_queued(empty), 0);
}

namespace {
// What the link thread told, as "left <ticket>" and "ready".
struct Heard {
    std::mutex lock;
    QStringList events;
    std::atomic<bool> onLinkThread{true};
    std::thread::id caller;

    static void notify(void *context, int32_t event, uint32_t ticket) {
        auto *heard = static_cast<Heard *>(context);
        const std::lock_guard<std::mutex> guard(heard->lock);
        if (std::this_thread::get_id() == heard->caller)
            heard->onLinkThread = false;
        heard->events << (event == KX_EVENT_LEFT ? QStringLiteral("left %1").arg(ticket)
                                                 : QStringLiteral("ready"));
    }
    QStringList snapshot() {
        const std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    QStringList taken() {
        const std::lock_guard<std::mutex> guard(lock);
        return std::exchange(events, {});
    }
};
} // namespace

// Each ticketed text that went out is told once, in order, on the link thread; a replaced slot
// under its one ticket; dropped texts never; a ready queue after the hand-overs; nothing once
// the function is taken back.
void TestKxlinkBoard::notificationsTellWhatLeft() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    Heard heard;
    heard.caller = std::this_thread::get_id();
    QCOMPARE(kx_set_notify(&Heard::notify, &heard), KX_OK);
    QCOMPARE(kx_init(7, 9600), KX_OK);

    uint32_t first = 0, second = 0, typed = 0, replacing = 0;
    QCOMPARE(kx_queue("#00P0600!", &first), KX_OK);
    QCOMPARE(kx_queue("#01P0600!", &second), KX_OK);
    QCOMPARE(kx_queue("#01P0700!", &replacing), KX_OK);
    QCOMPARE(kx_exec("#02P0600!"), KX_OK);
    QCOMPARE(kx_queue("hello", &typed), KX_OK);
    // The last hand-over leaves the queue empty: ready is told after it.
    QTRY_VERIFY_WITH_TIMEOUT(heard.snapshot().contains(QStringLiteral("left %1").arg(typed)) &&
                                 heard.snapshot().endsWith(QStringLiteral("ready")),
                             hangGuardMs);
    QStringList events = heard.taken();
    events.removeAll(QStringLiteral("ready"));
    // The newer command for channel 1 replaces the waiting one in place (the command behind it
    // did not replace the one before): one report under the one ticket. Had the link thread
    // begun the older one already (the caller held up for a command's time), the newer one
    // follows it under a ticket of its own; the board shows which.
    const bool replaced = replacing == second;
    QStringList expected{QStringLiteral("left %1").arg(first),
                         QStringLiteral("left %1").arg(second)};
    if (!replaced)
        expected << QStringLiteral("left %1").arg(replacing);
    expected << QStringLiteral("left %1").arg(typed);
    QCOMPARE(events, expected);
    QVERIFY(heard.onLinkThread);
    QTRY_VERIFY_WITH_TIMEOUT(board.logLines().contains(QStringLiteral("hello")), hangGuardMs);
    QStringList log{QStringLiteral("#00P0600!")};
    if (!replaced)
        log << QStringLiteral("#01P0600!");
    log << QStringLiteral("#01P0700!") << QStringLiteral("#02P0600!") << QStringLiteral("hello");
    QCOMPARE(board.logLines(), log);

    // Fifty commands are seconds of wire: a drop leaves most of them unsent and unreported.
    QList<uint32_t> tickets;
    for (int i = 0; i < 50; ++i) {
        uint32_t ticket = 0;
        const QByteArray text =
            QStringLiteral("#%1P%2!").arg(i % 16, 2, 10, QLatin1Char('0')).arg(1000 + i).toLatin1();
        QCOMPARE(kx_queue(text.constData(), &ticket), KX_OK);
        tickets << ticket;
        QCOMPARE(kx_queue("x", nullptr), KX_OK); // keeps each command its own slot
    }
    QTRY_VERIFY_WITH_TIMEOUT(!heard.snapshot().isEmpty(), hangGuardMs);
    QVERIFY(kx_drop() > 0);
    // What a drop keeps (the rest of one frame) goes out unreported or as the last left.
    QTRY_COMPARE_WITH_TIMEOUT(kx_pending(), 0, hangGuardMs);
    // A call on the link thread: every notification of what went before is in.
    QCOMPARE(kx_set_notify(&Heard::notify, &heard), KX_OK);
    events = heard.taken();
    events.removeAll(QStringLiteral("ready"));
    QVERIFY(!events.isEmpty());
    QVERIFY(events.size() < tickets.size());
    for (qsizetype i = 0; i < events.size(); ++i)
        QCOMPARE(events.at(i), QStringLiteral("left %1").arg(tickets.at(i)));
    for (const uint32_t ticket : tickets)
        QCOMPARE(kx_queued(ticket), 0);

    QCOMPARE(kx_set_notify(nullptr, nullptr), KX_OK);
    QCOMPARE(kx_queue("#03P0600!", nullptr), KX_OK);
    // Sent and out of the queue: had the old function still been called, it would have been
    // before the queue emptied.
    QTRY_COMPARE_WITH_TIMEOUT(kx_pending(), 0, hangGuardMs);
    QCOMPARE(kx_exit(), KX_OK);
    QCOMPARE(heard.taken(), QStringList());
}

void TestKxlinkBoard::openByPath_data() {
    QTest::addColumn<QString>("path"); // relative to the test's folder, which is current
    QTest::addColumn<bool>("nullPath");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("relative: taken against the current folder")
        << "orvn16" << false << int(KX_OK) << "";
    QTest::newRow("dot slash") << "./orvn16" << false << int(KX_OK) << "";
    QTest::newRow("absolute") << "<dir>/orvn16" << false << int(KX_OK) << "";
    QTest::newRow("missing") << "nothing-here" << false << int(KX_ERR_NOT_FOUND)
                             << "<dir>/nothing-here";
    // An empty path means that no device was named, while a null pointer is a wrong argument. The
    // two get different codes.
    QTest::newRow("empty") << "" << false << int(KX_ERR_NO_DEVICE) << "empty";
    QTest::newRow("null") << "" << true << int(KX_ERR_ARG) << "null";
}

void TestKxlinkBoard::openByPath() {
    QFETCH(QString, path);
    QFETCH(bool, nullPath);
    QFETCH(int, result);
    QFETCH(QString, errorPart);
    path.replace(QLatin1String("<dir>"), m_dir.path());
    errorPart.replace(QLatin1String("<dir>"), m_dir.path());
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--link", m_dir.filePath(QStringLiteral("orvn16"))}),
             qPrintable(board.errorText()));
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, and a failed check leaves the test at once.
    // So the result and the message are stored first and the folder is put back before anything is
    // compared.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const QByteArray encoded = QFile::encodeName(path);
    const int32_t opened = kx_open(nullPath ? nullptr : encoded.constData(), 9600);
    const QString error = lastError();
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(opened, result);
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    if (result == KX_OK) {
        QCOMPARE(kx_detect_device(), KX_DETECTED);
    } else {
        QCOMPARE(kx_exec("#00P0500!"), KX_ERR_NOT_OPEN);
    }
}

void TestKxlinkBoard::portPaths_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("override"); // "<unset>": no variable
    QTest::addColumn<QString>("path");     // "<cwd>": the current folder
    QTest::newRow("default table") << 9 << "<unset>"
                                   << "/dev/ttyS0";
    // Asks for a name only: the test does not create this node, and the path has to come back
    // unchanged.
    QTest::newRow("absolute override") << 3 << "/dev/pts/9"
                                       << "/dev/pts/9";
    QTest::newRow("relative override") << 3 << "board.lnk"
                                       << "<cwd>/board.lnk";
    QTest::newRow("empty override: none") << 3 << ""
                                          << "";
    QTest::newRow("past the table: none") << 21 << "<unset>"
                                          << "";
    QTest::newRow("out of range") << 0 << "<unset>"
                                  << "";
}

void TestKxlinkBoard::portPaths() {
    QFETCH(int, port);
    QFETCH(QString, override);
    QFETCH(QString, path);
    const QByteArray variable = "KXLINK_COM" + QByteArray::number(port);
    // initTestCase has given the port an empty override, which would hide the default table, so
    // the variable has to be removed and not just emptied.
    if (override == QLatin1String("<unset>"))
        qunsetenv(variable.constData());
    else
        setPortDevice(port, override);
    path.replace(QLatin1String("<cwd>"), QDir::currentPath());
    QCOMPARE(QFile::decodeName(kx_port_path(int16_t(port))), path);
    // For ports 1 to 20 cleanup sets the empty override again. Ports outside that range are not
    // touched there, so their variable ends here.
    qunsetenv(variable.constData());
}

void TestKxlinkBoard::scanCandidates_data() {
    QTest::addColumn<QString>("device"); // "<pty>", "<file>", "<missing>" or a path
    QTest::addColumn<int>("result");
    QTest::newRow("a pseudo-terminal") << "<pty>" << 1;
    QTest::newRow("missing") << "<missing>" << 0;
    QTest::newRow("a plain file") << "<file>" << 0;
    QTest::newRow("a folder") << "<dir>" << 0;
    QTest::newRow("the controlling terminal") << "/dev/tty" << 0;
    QTest::newRow("the system console") << "/dev/console" << 0;
    QTest::newRow("the first virtual terminal") << "/dev/tty0" << 0;
    // Passing this check is no promise that the port opens: kx_init answers KX_ERR_OPEN for the
    // same node. It sorts out nodes a scan should not touch and leaves the rest to the opening.
    QTest::newRow("not a terminal at all: /dev/null") << "/dev/null" << 1;
}

void TestKxlinkBoard::scanCandidates() {
    QFETCH(QString, device);
    QFETCH(int, result);
    SilentPty pty;
    QVERIFY(pty.isValid());
    if (device == QLatin1String("<pty>")) {
        device = pty.slavePath();
    } else if (device == QLatin1String("<missing>")) {
        device = m_dir.filePath(QStringLiteral("missing"));
    } else if (device == QLatin1String("<dir>")) {
        device = m_dir.path();
    } else if (device == QLatin1String("<file>")) {
        device = m_dir.filePath(QStringLiteral("plain"));
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (!QFileInfo::exists(device)) {
        QSKIP("this machine has no such node");
    }
    setPortDevice(5, device);
    QCOMPARE(kx_scan_candidate(5), result);
    if (result == 0)
        QVERIFY2(lastError().contains(device), qPrintable(lastError()));
    // Asking never writes: nothing reached the pseudo-terminal's other end.
    char byte = 0;
    // Without O_NONBLOCK the read below would wait forever in the good case, where no byte has
    // arrived. With it, the read returns -1.
    QCOMPARE(::fcntl(pty.master(), F_SETFL, O_NONBLOCK), 0);
    QCOMPARE(::read(pty.master(), &byte, 1), ssize_t(-1));
}

void TestKxlinkBoard::textsFromTwoThreads() {
    // Each thread drags its own channel and types its own numbered texts between the moves:
    // every typed text arrives whole, once and in order, each channel's positions only grow and
    // end at the thread's last, whatever the interleaving.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    QCOMPARE(kx_init(7, 9600), KX_OK);

    constexpr int moves = 400;
    constexpr int typedEvery = 40;
    // Both threads count into this, and the main thread checks it after join. A failed check
    // inside the lambda would end that thread's function only, not the test.
    std::atomic<int> failures{0};
    const auto drag = [&failures](int channel) {
        for (int i = 0; i < moves; ++i) {
            // Positions run from 600 to 999. The 800 moves of both threads would be 7200 bytes,
            // more than the 4800 the queue holds at 9600 baud, so the calls succeed because
            // waiting moves are merged.
            const QByteArray move = QStringLiteral("#%1P%2!")
                                        .arg(channel, 2, 10, QLatin1Char('0'))
                                        .arg(600 + i, 4, 10, QLatin1Char('0'))
                                        .toLatin1();
            uint32_t ticket = 0;
            if (kx_queue(move.constData(), &ticket) != KX_OK || ticket == 0)
                ++failures;
            if (i % typedEvery == 0) {
                // Has the form of a frame but is no position command, so it is not merged. With i
                // = 0, 40, ... 360 each thread sends ten, such as "#T1-40!", and the number shows
                // a lost, doubled or misplaced one.
                const QByteArray typed = QStringLiteral("#T%1-%2!").arg(channel).arg(i).toLatin1();
                if (kx_exec(typed.constData()) != KX_OK)
                    ++failures;
            }
        }
    };
    std::thread first(drag, 0);
    std::thread second(drag, 1);
    first.join();
    second.join();
    QCOMPARE(failures.load(), 0);

    const QDeadlineTimer deadline(10000);
    while (kx_pending() > 0 && !deadline.hasExpired())
        QTest::qWait(5);
    QCOMPARE(kx_pending(), 0);
    QTest::qWait(100);
    const QStringList log = board.logLines();
    for (int channel : {0, 1}) {
        const QString prefix = QStringLiteral("#%1P").arg(channel, 2, 10, QLatin1Char('0'));
        int lastPosition = 0;
        QStringList typed;
        for (const QString &line : log) {
            if (line.startsWith(prefix)) {
                const int position = line.mid(4, 4).toInt();
                QVERIFY2(position > lastPosition, qPrintable(line));
                lastPosition = position;
            } else if (line.startsWith(QStringLiteral("#T%1-").arg(channel))) {
                typed << line;
            }
        }
        // The last move, i = 399, sets 999. Merging may leave out moves on the way but not the
        // final one.
        QCOMPARE(lastPosition, 600 + moves - 1);
        QStringList expected;
        for (int i = 0; i < moves; i += typedEvery)
            expected << QStringLiteral("#T%1-%2!").arg(channel).arg(i);
        QCOMPARE(typed, expected);
    }
}

void TestKxlinkBoard::exitWhileTheLinkThreadWrites() {
    // Four seconds of typed text at 9600 baud: kx_exit gives it its 100 ms and closes, while
    // the link thread is busy handing it over.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(kx_init(7, 9600), KX_OK);
        // 40 texts of 100 bytes are 4000 bytes, under the limit of 4800, so none is refused. They
        // are no position commands, so none is merged and the queue stays long.
        const QByteArray text(100, char('a' + round));
        for (int i = 0; i < 40; ++i)
            QCOMPARE(kx_exec(text.constData()), KX_OK);
        // Waits 0, 20 and 40 ms in the three rounds, so that kx_exit meets the link thread at
        // different points of its work.
        QTest::qWait(20 * round);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(kx_exit(), KX_OK);
        qInfo("kx_exit while writing: %lld ms", timer.elapsed());
        QVERIFY(timer.elapsed() < hangGuardMs);
        QCOMPARE(kx_pending(), KX_ERR_NOT_OPEN);
        QCOMPARE(kx_exec("x"), KX_ERR_NOT_OPEN);
    }
    // The link works on afterwards (on a fresh board: this one reads what was handed over).
    KxSimProcess next(QStringLiteral(KXSIM_PATH));
    QVERIFY2(next.start(), qPrintable(next.errorText()));
    setPortDevice(8, next.ptyPath());
    QCOMPARE(kx_init(8, 9600), KX_OK);
    QCOMPARE(kx_detect_device(), KX_DETECTED);
}

void TestKxlinkBoard::callerOnAThreadWithoutEventLoop() {
    // Every call from a plain thread that never runs an event loop; the main thread waits in
    // join(), so nothing but the library's own thread moves the queue.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    // Twenty commands over sixteen channels: channels 0 to 3 get a second, newer one.
    const auto command = [](int i) {
        return QStringLiteral("#%1P%2!").arg(i % 16, 2, 10, QLatin1Char('0')).arg(1000 + i);
    };
    const QString end = QStringLiteral("end");
    int32_t opened = -100, detected = -100, pending = -100, queuedAfter = -100;
    QString error;
    std::thread caller([&] {
        opened = kx_init(7, 9600);
        detected = kx_detect_device();
        uint32_t ticket = 0;
        for (int i = 0; i < 20; ++i)
            kx_queue(command(i).toLatin1().constData(), &ticket);
        // Typed text: never merged and nothing overtakes it, so it arrives last.
        kx_exec(end.toLatin1().constData());
        for (int wait = 0; wait < 2000 && kx_pending() > 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pending = kx_pending();
        queuedAfter = kx_queued(ticket);
        QCOMPARE(kx_init(-1, 9600), KX_ERR_PORT);
        error = lastError();
    });
    caller.join();
    QCOMPARE(opened, KX_OK);
    QCOMPARE(detected, KX_DETECTED);
    QCOMPARE(pending, 0);
    QCOMPARE(queuedAfter, 0);
    // Each thread reads its own calls' failures.
    QVERIFY2(error.contains(QLatin1String("out of range")), qPrintable(error));
    QCOMPARE(lastError(), QString());

    QTRY_VERIFY_WITH_TIMEOUT(board.logLines().contains(end), hangGuardMs);
    const QStringList log = board.logLines();
    // A newer command replaces the waiting one in place, unless the link thread has begun to
    // hand that one over (how far it got while the caller queued depends on the machine's
    // load); then it follows channel 15. Either way every channel gets its newest position
    // last, and nothing is lost, doubled or reordered.
    QStringList expected{QStringLiteral("#?!")};
    QStringList following;
    for (int channel = 0; channel < 16; ++channel) {
        const bool hasNewer = channel < 4;
        const bool replaced =
            hasNewer && log.size() > 1 + channel && log.at(1 + channel) == command(channel + 16);
        expected << command(replaced ? channel + 16 : channel);
        if (hasNewer && !replaced)
            following << command(channel + 16);
    }
    expected << following << end;
    qInfo("%lld of 4 newer commands replaced a waiting one", qlonglong(4 - following.size()));
    QCOMPARE(log, expected);
}

void TestKxlinkBoard::callerWithoutAnApplication() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set for the helper alone: in this process port 1 stays without a device, so the board hears
    // from the helper only.
    environment.insert(QStringLiteral("KXLINK_COM1"), board.ptyPath());
    helper.setProcessEnvironment(environment);
    helper.start(
        QStringLiteral(KXLINK_PLAINSEND_PATH),
        {QStringLiteral("#00P0600!"), QStringLiteral("hello"), QStringLiteral("#15P2400!")});
    QVERIFY2(helper.waitForFinished(10000), qPrintable(helper.errorString()));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    // KX_OK from opening, KX_DETECTED from the probe, and nothing left in the queue.
    QCOMPARE(QString::fromUtf8(helper.readAllStandardOutput()).trimmed(), QStringLiteral("0 1 0"));
    // No warnings from Qt about notifiers or timers on a thread without a loop.
    QCOMPARE(QString::fromUtf8(helper.readAllStandardError()), QString());
    QVERIFY(board.waitForLogLines(4));
    QCOMPARE(board.logLines(), (QStringList{"#?!", "#00P0600!", "hello", "#15P2400!"}));
}

namespace {

// Global because Qt's message handler is a plain function, which cannot carry a list of its own.
QStringList g_linkLog;

// Takes the place of the default handler while it is installed, so messages of other categories
// are dropped and not printed.
void captureLinkLog(QtMsgType, const QMessageLogContext &context, const QString &message) {
    if (context.category && QByteArray(context.category) == "orvn.link")
        g_linkLog << message;
}

} // namespace

void TestKxlinkBoard::failuresAreLoggedWithTheirReason() {
    const QString missing = m_dir.filePath(QStringLiteral("gone"));
    setPortDevice(6, missing);
    g_linkLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLinkLog);
    // Silent by default.
    const int32_t quiet = kx_init(6, 9600);
    const QStringList quietLog = g_linkLog;
    QLoggingCategory::setFilterRules(QStringLiteral("orvn.link.debug=true"));
    const int32_t logged = kx_init(6, 9600);
    const int32_t notOpen = kx_exec("#00P1500!");
    // Rules and handler are put back before the first comparison, because a failed one leaves the
    // test and the messages of later tests would end up in the list.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    QCOMPARE(quiet, KX_ERR_NOT_FOUND);
    QCOMPARE(quietLog, QStringList());
    QCOMPARE(logged, KX_ERR_NOT_FOUND);
    QCOMPARE(notOpen, KX_ERR_NOT_OPEN);
    // One message for each failed call. The first kx_init failed the same way but added none, as
    // the category was still off.
    QCOMPARE(g_linkLog.size(), 2);
    QVERIFY2(g_linkLog[0].contains(QStringLiteral("cannot open %1: no such device").arg(missing)),
             qPrintable(g_linkLog[0]));
    QVERIFY2(g_linkLog[1].contains(QLatin1String("no port is open")), qPrintable(g_linkLog[1]));
}

void TestKxlinkBoard::backlogAtABoardThatReadsNothing_data() {
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<int>("texts");
    // 30 texts of 96 bytes are 2880 bytes and fit below the limit of 4800, so none may be refused.
    // In the next row a single text of 65536 bytes is already beyond it.
    QTest::newRow("3 s of text") << 96 << 30;
    QTest::newRow("51 MB offered") << 65536 << 800;
}

void TestKxlinkBoard::backlogAtABoardThatReadsNothing() {
    // The queue stops at five seconds of wire; closing hands over what its 100 ms allow and
    // drops the rest instead of waiting for (or copying) the backlog.
    QFETCH(int, textBytes);
    QFETCH(int, texts);
    SilentPty pty;
    QVERIFY(pty.isValid());
    setPortDevice(4, pty.slavePath());
    QCOMPARE(kx_init(4, 9600), KX_OK);
    // Ten bits go over the wire for each byte: 9600 / 10 = 960 bytes a second, which makes 4800
    // bytes in five seconds.
    const qint64 limit = 9600 / 10 * KX_QUEUE_LIMIT_MS / 1000;
    const QByteArray text(textBytes, 'x');
    int queued = 0;
    int refused = 0;
    for (int i = 0; i < texts; ++i) {
        // Starts at 1 so that a refusal has to set it to 0 itself. A caller cannot then mistake an
        // old number for the ticket of the refused text.
        uint32_t ticket = 1;
        const int32_t result = kx_queue(text.constData(), &ticket);
        if (result == KX_ERR_FULL) {
            QCOMPARE(ticket, 0u);
            QVERIFY2(lastError().contains(QLatin1String("not queued")), qPrintable(lastError()));
            ++refused;
        } else {
            QCOMPARE(result, KX_OK);
            QVERIFY(ticket != 0);
            ++queued;
        }
    }
    // A text longer than the limit is still taken into an empty queue: refusing it would lose it.
    QVERIFY(queued > 0);
    // The larger of the two covers the text taken into an empty queue: the bound is 4800 bytes in
    // the first row and 65536 in the second.
    QVERIFY2(kx_pending() <= std::max(limit, qint64(textBytes)),
             qPrintable(QString::number(kx_pending())));
    // Only what fits is taken: the rest is refused, not silently queued.
    QCOMPARE(refused > 0, qint64(texts) * textBytes > limit);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(kx_exit(), KX_OK);
    const qint64 elapsed = timer.elapsed();
    qInfo("%d texts queued, %d refused; kx_exit took %lld ms", queued, refused, elapsed);
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    QCOMPARE(kx_pending(), KX_ERR_NOT_OPEN);
}

void TestKxlinkBoard::stallCountsOnlyBytesRefused() {
    // At 300 baud a command takes 300 ms on the wire and the link thread sleeps between them on
    // purpose: a board that reads everything at once is never stalled meanwhile.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    setPortDevice(7, board.ptyPath());
    // 300 baud carry 30 bytes a second, so the four commands of nine bytes keep the queue busy for
    // about 1.2 s, long enough for many samples of the stall time.
    QCOMPARE(kx_init(7, 300), KX_OK);
    for (int channel = 0; channel < 4; ++channel)
        QCOMPARE(kx_exec(QByteArray("#0" + QByteArray::number(channel) + "P1000!").constData()),
                 KX_OK);
    int32_t worst = 0;
    while (kx_pending() > 0) {
        worst = qMax(worst, kx_stalled_ms());
        QTest::qWait(10);
    }
    QVERIFY(board.waitForLogLines(4));
    QCOMPARE(worst, 0);
}

void TestKxlinkBoard::dropNeverCutsAFrameOnAPseudoTerminal() {
    // Nobody reads until the pseudo-terminal is full, so the system holds frames and the head
    // of one whose tail waits in the library; after the drop its reader must get whole frames
    // only, ending with that tail.
    SilentPty pty;
    QVERIFY(pty.isValid());
    setPortDevice(4, pty.slavePath());
    QCOMPARE(kx_init(4, 921600), KX_OK);
    // Ten bytes each: no position command, so none is merged, and a cut shows against the
    // pseudo-terminal's buffer sizes.
    for (int i = 0; i < 4000; ++i)
        QCOMPARE(kx_exec(QStringLiteral("#%1Q!").arg(i, 7, 10, QLatin1Char('0')).toLatin1()),
                 KX_OK);
    // A stall above 0 means that the pseudo-terminal has refused bytes and is full, which is the
    // state in which a frame may be split between the system and the library.
    QTRY_VERIFY_WITH_TIMEOUT(kx_stalled_ms() > 0, 30000);
    QVERIFY(kx_drop() > 0);

    ::fcntl(pty.master(), F_SETFL, ::fcntl(pty.master(), F_GETFL) | O_NONBLOCK);
    QByteArray received;
    const QDeadlineTimer giveUp(10000);
    // Reading makes room, and the link thread then writes the tail it kept. So an empty read ends
    // the loop only when the bytes so far are whole frames, nothing waits and the device is not
    // stalled; otherwise the tail may still be on its way.
    while (!giveUp.hasExpired()) {
        char buffer[4096];
        const ssize_t got = ::read(pty.master(), buffer, sizeof buffer);
        if (got > 0)
            received.append(buffer, got);
        else if (received.size() % 10 == 0 && kx_stalled_ms() == 0 && kx_pending() == 0)
            break;
        else
            QTest::qWait(5);
    }
    QVERIFY2(received.size() > 0 && received.size() % 10 == 0,
             qPrintable(QString::number(received.size())));
    // Frames are ten bytes and numbered from 0, so the frame at byte 420 must be "#0000042Q!". A
    // frame lost from the middle or cut short would shift every number after it.
    for (qsizetype at = 0; at < received.size(); at += 10) {
        const QByteArray frame = received.mid(at, 10);
        QVERIFY2(frame.startsWith('#') && frame.endsWith("Q!"), frame.constData());
        QCOMPARE(frame.mid(1, 7).toInt(), int(at / 10));
    }
}

QTEST_GUILESS_MAIN(TestKxlinkBoard)
#include "test_kxlink_board.moc"
