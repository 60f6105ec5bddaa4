// The connection over the recording stand-in of the device library: the scan's call order on a
// thread of its own, which ports it passes over, opening a chosen port or a path, refusing the
// library to everyone else while a scan runs, stopping a scan, a device that goes away or stops
// reading, and the reason lines of a failed open.
#include "BoardConnection.h"
#include "KxRecorder.h"
#include "ScanGate.h"
#include "kxlink.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <future>
#include <thread>

namespace {
// The scan asks the library about each port before it opens it; a port in `skipped` is not
// opened.
QStringList scanCalls(int from, int to, const QList<int> &skipped = {}) {
    // scanCalls(1, 2) gives candidate(1), init(1,9600), candidate(2), init(2,9600). The rate is
    // fixed in the text, so the tests that compare with it have to scan at 9600.
    QStringList calls;
    for (int port = from; port <= to; ++port) {
        calls << QStringLiteral("candidate(%1)").arg(port);
        if (!skipped.contains(port))
            calls << QStringLiteral("init(%1,9600)").arg(port);
    }
    return calls;
}

// What the connection signals, as "connected 15", "disconnected", "failed 5", "lost 3",
// "scan started", "scan ended 15 16".
class SignalLog {
public:
    // One list for all signals, so that a comparison also checks their order across different
    // signals.
    QStringList events;
    // The connection is the context object of each handler, so a signal raised on another thread
    // is queued to the connection's own thread and the list is appended to there alone.
    explicit SignalLog(BoardConnection &c) {
        QObject::connect(&c, &BoardConnection::scanStarted, &c,
                         [this] { events << "scan started"; });
        QObject::connect(&c, &BoardConnection::scanEnded, &c, [this](const QList<int> &ports) {
            QString line = QStringLiteral("scan ended");
            // Ports 15 and 16 give "scan ended 15 16"; an empty list leaves the bare "scan ended".
            for (int port : ports)
                line += QStringLiteral(" %1").arg(port);
            events << line;
        });
        QObject::connect(&c, &BoardConnection::connected, &c,
                         [this](int port) { events << QStringLiteral("connected %1").arg(port); });
        QObject::connect(&c, &BoardConnection::disconnected, &c,
                         [this] { events << "disconnected"; });
        QObject::connect(&c, &BoardConnection::openFailed, &c,
                         [this](int port) { events << QStringLiteral("failed %1").arg(port); });
        QObject::connect(&c, &BoardConnection::lost, &c,
                         [this](int port) { events << QStringLiteral("lost %1").arg(port); });
        QObject::connect(&c, &BoardConnection::textRefused, &c, [this](const QByteArray &text) {
            events << QStringLiteral("refused %1").arg(QString::fromUtf8(text));
        });
    }
};

// "open N": kx_init(N) returns 0; "board N R": and kx_detect_device() returns R there;
// "skip N": kx_scan_candidate(N) says 0.
void applyScript(const QStringList &script) {
    // Each line needs a port as its second word, and a "board" line also the answer as its third:
    // both are read by index without a check.
    for (const QString &line : script) {
        const QStringList words = line.split(u' ');
        const int port = words[1].toInt();
        if (words[0] == u"skip") {
            // The port's open result is left as it is, so "board 9 1" followed by "skip 9" is a
            // board that would answer but must not be tried.
            KxRecorder::setScanCandidate(port, false);
            continue;
        }
        KxRecorder::setInitResult(port, 0);
        // A "board" line falls through from the open result above, since a port has to open before
        // it can be asked for a board.
        if (words[0] == u"board")
            KxRecorder::setDetectResult(port, words[2].toInt());
    }
}

bool waitForScanEnd(BoardConnection &connection) {
    // The spy is attached before scanning() is read, so an end that comes after the reading is not
    // missed. wait() runs the event loop, which delivers queued signals, and gives up after five
    // seconds.
    QSignalSpy ended(&connection, &BoardConnection::scanEnded);
    return !connection.scanning() || ended.wait(5000);
}
} // namespace

class TestBoardConnection : public QObject {
    Q_OBJECT
private slots:
    void init() { KxRecorder::reset(); }
    void scan_data();
    void scan();
    void scanRunsOffTheCallingThread();
    void scanEveryPort_data();
    void scanEveryPort();
    void chosenPort_data();
    void chosenPort();
    void failedOpenWhileConnectedDisconnects_data();
    void failedOpenWhileConnectedDisconnects();
    void scanWithoutAnswerReportsNoPort();
    void devicePath_data();
    void devicePath();
    void libraryIsTheScansWhileItRuns_data();
    void libraryIsTheScansWhileItRuns();
    void cancelStopsBetweenPorts_data();
    void cancelStopsBetweenPorts();
    void destroyedDuringScan_data();
    void destroyedDuringScan();
    void lostDevice_data();
    void lostDevice();
    void idleConnectionNoticesLostDevice();
    void stalledBoardIsLost_data();
    void stalledBoardIsLost();
    void otherErrorsKeepTheConnection();
    void ticketWaits();
    void refusedTextIsReported();
    void nulTextIsRefusedWhole();
    void failedOpenKeepsItsReason_data();
    void failedOpenKeepsItsReason();
    void reasonLines_data();
    void reasonLines();
    void governorAtTheDoor_data();
    void governorAtTheDoor();
    void whatLeftIsKnown();
    void cutPositionFollowsWhenReady();
    void textSentDuringADropIsKnownWhenItLeaves();
};

void TestBoardConnection::failedOpenWhileConnectedDisconnects_data() {
    QTest::addColumn<bool>("byPath");
    QTest::newRow("a port by number") << false;
    QTest::newRow("a device by path") << true;
}

void TestBoardConnection::failedOpenWhileConnectedDisconnects() {
    // The library closes the open port before it tries the next: the connection must say so.
    QFETCH(bool, byPath);
    // Port 3 is given a result that opens; port 5 and the empty path get none, so the second open
    // fails in both rows.
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    SignalLog log(connection);
    QVERIFY(connection.open(3, 9600));
    if (byPath)
        QVERIFY(!connection.openPath(QStringLiteral(""), 9600));
    else
        QVERIFY(!connection.open(5, 9600));
    QVERIFY(!connection.isConnected());
    // The loss of the old port is reported before the failure of the new one. A device opened by
    // path counts as port 0.
    QCOMPARE(log.events,
             (QStringList{"connected 3", "disconnected", byPath ? "failed 0" : "failed 5"}));
    // Nothing more to close, and no lost board reported by the idle check.
    connection.checkDevice();
    // Still the three events from above: the check on a closed connection adds none.
    QCOMPARE(log.events.size(), 3);
}

void TestBoardConnection::scanWithoutAnswerReportsNoPort() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    // The scan begins with port 3 open. The port opens again during the scan but no board answers
    // there, so nothing may be left open and port() goes back to 0.
    QVERIFY(connection.open(3, 9600));
    QVERIFY(connection.startScan(9600));
    QVERIFY(waitForScanEnd(connection));
    QVERIFY(!connection.isConnected());
    QCOMPARE(connection.port(), 0);
}

void TestBoardConnection::scan_data() {
    QTest::addColumn<QStringList>("script");
    // The exact library calls in order, so an extra or missing call fails a row even when the
    // right port is found.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("port");

    QTest::newRow("no board") << QStringList{} << scanCalls(1, 20) << 0;
    // A port that opens is asked for a board and closed with "exit" before the scan asks about
    // port 4.
    QTest::newRow("open port without board") << QStringList{"open 3"}
                                             << (scanCalls(1, 3) << "detect"
                                                                 << "exit" << scanCalls(4, 20))
                                             << 0;
    // 257 is 0x101 and its low 8 bits are 1, which counts as an answer. The scan stops there
    // without an "exit", because the port stays open for use, and port 16 is never tried.
    QTest::newRow("board on 15, low 8 bits count")
        << QStringList{"open 2", "board 15 257", "board 16 1"}
        << (scanCalls(1, 2) << "detect"
                            << "exit" << scanCalls(3, 15) << "detect")
        << 15;
    // 256 is 0x100 and its low 8 bits are 0, so port 20 is closed again although the answer was
    // not zero.
    QTest::newRow("answer 256 is no board") << QStringList{"board 20 256"}
                                            << (scanCalls(1, 20) << "detect"
                                                                 << "exit")
                                            << 0;
    QTest::newRow("ports that are no serial line are not touched")
        << QStringList{"skip 9", "skip 10", "skip 11", "skip 12"}
        << scanCalls(1, 20, {9, 10, 11, 12}) << 0;
    // Port 9 would answer if it were opened. The scan asks about it, passes over it and goes on to
    // port 17.
    QTest::newRow("a board behind a skipped port is not probed")
        << QStringList{"board 9 1", "skip 9", "board 17 1"} << (scanCalls(1, 17, {9}) << "detect")
        << 17;
}

void TestBoardConnection::scan() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, calls);
    QFETCH(int, port);
    applyScript(script);
    BoardConnection connection;
    SignalLog log(connection);
    QVERIFY(connection.startScan(9600));
    // startScan returns while the scan is still to be finished; results are looked at after the
    // wait below.
    QVERIFY(connection.scanning());
    QVERIFY(waitForScanEnd(connection));
    QCOMPARE(KxRecorder::calls(), calls);
    QCOMPARE(connection.isConnected(), port != 0);
    QCOMPARE(connection.port(), port);
    // "connected" has to come before "scan ended", so whoever handles the end of the scan already
    // finds the connection open.
    QStringList events{"scan started"};
    if (port != 0)
        events << QStringLiteral("connected %1").arg(port)
               << QStringLiteral("scan ended %1").arg(port);
    else
        events << "scan ended";
    QCOMPARE(log.events, events);
    QVERIFY(!connection.scanning());
}

void TestBoardConnection::scanRunsOffTheCallingThread() {
    QThread *caller = QThread::currentThread();
    QList<QThread *> threads;
    // The hook runs on whichever thread opens the port. The list needs no lock because it is read
    // here after the scan has ended.
    KxRecorder::setInitHook([&](int) { threads << QThread::currentThread(); });
    BoardConnection connection;
    QVERIFY(connection.startScan(9600));
    QVERIFY(waitForScanEnd(connection));
    // No port is set to open, so the scan goes through all twenty and each leaves one entry.
    QCOMPARE(threads.size(), 20);
    QVERIFY(!threads.contains(caller));
}

// orvn16-play's scan: on the calling thread, every port, each closed, all that answered listed;
// or the first kept open.
void TestBoardConnection::scanEveryPort_data() {
    QTest::addColumn<bool>("keepFirst");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<int>>("answered");
    // Boards answer on 4 and 7. Both are closed again, and the scan goes on to port 20 after each.
    QTest::newRow("close all") << false
                               << (scanCalls(1, 4) << "detect"
                                                   << "exit" << scanCalls(5, 7) << "detect"
                                                   << "exit" << scanCalls(8, 20))
                               << QList<int>{4, 7};
    // The first answer ends the scan: no "exit" after "detect", and port 7 is not reached.
    QTest::newRow("keep first") << true << (scanCalls(1, 4) << "detect") << QList<int>{4};
}

void TestBoardConnection::scanEveryPort() {
    QFETCH(bool, keepFirst);
    QFETCH(QStringList, calls);
    QFETCH(QList<int>, answered);
    applyScript({"board 4 1", "board 7 1", "skip 12"});
    BoardConnection connection;
    SignalLog log(connection);
    const auto end =
        keepFirst ? BoardConnection::ScanEnd::KeepFirst : BoardConnection::ScanEnd::CloseAll;
    // The result comes back directly from the call, with no wait for a signal. The callback keeps
    // returning false, so nothing cuts the scan short.
    QCOMPARE(connection.scanNow(9600, end, [] { return false; }), answered);
    // The table is written without the skipped port. In the "keep first" row the list ends at port
    // 4 and there is nothing to remove.
    calls.removeAll(QStringLiteral("init(12,9600)")); // not a scan candidate
    QCOMPARE(KxRecorder::calls(), calls);
    // With everything closed the connection is not connected, even though two boards answered.
    QCOMPARE(connection.isConnected(), keepFirst);
    QVERIFY(!connection.scanning());
    QCOMPARE(log.events.first(), QStringLiteral("scan started"));
}

void TestBoardConnection::chosenPort_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("opens") << 3 << true << QStringList{"connected 3"};
    QTest::newRow("fails") << 5 << false << QStringList{"failed 5"};
    // -1 is handed to the library unchanged and fails there like a port that does not open; it is
    // not caught earlier.
    QTest::newRow("no item selected") << -1 << false << QStringList{"failed -1"};
    // A port chosen by number is opened as asked, whatever a scan would make of it.
    QTest::newRow("no scan candidate, opened as asked") << 9 << true << QStringList{"connected 9"};
}

void TestBoardConnection::chosenPort() {
    QFETCH(int, port);
    QFETCH(bool, opens);
    QFETCH(QStringList, events);
    if (opens)
        KxRecorder::setInitResult(port, 0);
    KxRecorder::setScanCandidate(9, false);
    BoardConnection connection;
    SignalLog log(connection);
    QCOMPARE(connection.open(port, 9600), opens);
    QCOMPARE(connection.isConnected(), opens);
    // Compared before close(), so the list ends with the result of the open.
    QCOMPARE(log.events, events);
    // close() succeeds and reaches the library after a failed open too, which is why "exit" is
    // expected in each row.
    QVERIFY(connection.close());
    QCOMPARE(KxRecorder::calls(), (QStringList{QStringLiteral("init(%1,9600)").arg(port), "exit"}));
    QVERIFY(!connection.isConnected());
}

void TestBoardConnection::devicePath_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("opens");
    QTest::newRow("opens") << QByteArray("/tmp/board") << true;
    // The path is neither made absolute nor resolved; the recorder has to see exactly what was
    // given.
    QTest::newRow("relative, as given") << QByteArray("board.lnk") << true;
    QTest::newRow("missing") << QByteArray("/dev/ttyUSB9") << false;
}

void TestBoardConnection::devicePath() {
    QFETCH(QByteArray, path);
    QFETCH(bool, opens);
    if (opens)
        KxRecorder::setOpenResult(QString::fromUtf8(path), 0);
    BoardConnection connection;
    SignalLog log(connection);
    QCOMPARE(connection.openPath(QString::fromUtf8(path), 9600), opens);
    // A path goes through the library's open call, a port number through its init call.
    QCOMPARE(KxRecorder::calls(), QStringList{QStringLiteral("open(%1,9600)").arg(path)});
    // There is no port number for a path, so both signals carry 0 and the device has to be read
    // from devicePath() or lastFailure().
    QCOMPARE(log.events, QStringList{opens ? "connected 0" : "failed 0"});
    QCOMPARE(connection.port(), 0);
    if (opens)
        QCOMPARE(connection.devicePath(), QString::fromUtf8(path));
    else
        QCOMPARE(connection.lastFailure().path, QString::fromUtf8(path));
}

// While the scan's thread holds a port, nothing else reaches the library: a second scan, an
// open, a close, a send, a wait, a drop or the device check would act on the scan's port.
void TestBoardConnection::libraryIsTheScansWhileItRuns_data() {
    // Each row names one call to try while the scan is held; the test picks the call by this text.
    QTest::addColumn<QString>("call");
    for (const char *call : {"scan", "scan now", "open 15", "open path", "close", "send", "waiting",
                             "line waiting", "drop", "check"})
        QTest::newRow(call) << QString::fromLatin1(call);
}

void TestBoardConnection::libraryIsTheScansWhileItRuns() {
    QFETCH(QString, call);
    applyScript({"open 2", "board 15 1"});
    // Text and a ticket are set as waiting, so a query that did reach the library would answer
    // yes. Without this a "no" would prove nothing.
    KxRecorder::setPending(9);
    KxRecorder::setTicketWaiting(1, true);
    BoardConnection connection;
    SignalLog log(connection);
    // Holds the scan at port 10: port 2 has been opened and closed by then, and the board on 15 is
    // still ahead.
    ScanGate gate(10);
    QVERIFY(connection.startScan(9600));
    QVERIFY(gate.waitUntilHeld());
    QVERIFY(connection.scanning());
    // The device check returns nothing, so its row is judged by the calls and events at the end.
    bool acted = false;
    if (call == u"scan")
        acted = connection.startScan(9600);
    else if (call == u"scan now")
        acted = !connection.scanNow(9600, BoardConnection::ScanEnd::CloseAll, {}).isEmpty();
    else if (call == u"open 15")
        acted = connection.open(15, 9600);
    else if (call == u"open path")
        acted = connection.openPath(QStringLiteral("/tmp/x"), 9600);
    else if (call == u"close")
        acted = connection.close();
    else if (call == u"send")
        acted = connection.send("#00P1500!") != 0;
    else if (call == u"waiting")
        acted = connection.waiting(1);
    else if (call == u"line waiting")
        acted = connection.lineWaiting();
    else if (call == u"drop")
        acted = connection.drop() != 0;
    else
        connection.checkDevice();
    QVERIFY(!acted);
    // Has to come before the wait, as the scan cannot end while its port is held.
    gate.release();
    QVERIFY(waitForScanEnd(connection));
    // Exactly the calls of an undisturbed scan: none of the attempts got through.
    QCOMPARE(KxRecorder::calls(), (scanCalls(1, 2) << "detect"
                                                   << "exit" << scanCalls(3, 15) << "detect"));
    // The refusals are silent as well, with no "failed", "refused" or "disconnected" among the
    // events.
    QCOMPARE(log.events, (QStringList{"scan started", "connected 15", "scan ended 15"}));
}

// A stop asked for while a port is being tried ends the scan before the next port; a board found
// on that port still counts (the caller then closes it).
void TestBoardConnection::cancelStopsBetweenPorts_data() {
    QTest::addColumn<bool>("board");
    QTest::newRow("no board there") << false;
    QTest::newRow("board on the port being tried") << true;
}

void TestBoardConnection::cancelStopsBetweenPorts() {
    QFETCH(bool, board);
    if (board)
        applyScript({"board 6 1"});
    BoardConnection connection;
    SignalLog log(connection);
    ScanGate gate(6);
    QVERIFY(connection.startScan(9600));
    QVERIFY(gate.waitUntilHeld());
    // Asked for while port 6 is held, so the request is in place before the scan can go on to port
    // 7.
    connection.cancelScan();
    gate.release();
    QVERIFY(waitForScanEnd(connection));
    // Port 6 is finished, port 7 is not even asked about. With a board there "detect" follows but
    // no "exit", so the port is still open at the end.
    QStringList calls = scanCalls(1, 6);
    if (board)
        calls << "detect";
    QCOMPARE(KxRecorder::calls(), calls);
    QCOMPARE(connection.isConnected(), board);
    QCOMPARE(log.events.last(),
             board ? QStringLiteral("scan ended 6") : QStringLiteral("scan ended"));
}

// Nobody waits for the result any more: the scan stops before its next port and whatever it
// opened is closed.
void TestBoardConnection::destroyedDuringScan_data() {
    QTest::addColumn<bool>("board");
    QTest::newRow("no board") << false;
    QTest::newRow("board on the port being tried") << true;
}

void TestBoardConnection::destroyedDuringScan() {
    QFETCH(bool, board);
    if (board)
        applyScript({"board 3 1"});
    // "entered" tells the test that the scan is inside port 3. "proceed" is never released:
    // waiting on it simply holds the port for 300 ms.
    QSemaphore entered;
    QSemaphore proceed;
    // The destructor waits for the scan's thread, so the port is let go after a while instead
    // of by the test.
    KxRecorder::setInitHook([&](int port) {
        // Ports 1 and 2 pass without a stop.
        if (port != 3)
            return;
        entered.release();
        proceed.tryAcquire(1, 300);
    });
    {
        // The inner block ends the connection's life while port 3 is still held, which is the case
        // under test.
        BoardConnection connection;
        QVERIFY(connection.startScan(9600));
        QVERIFY(entered.tryAcquire(1, 5000));
    }
    // The hook refers to the local semaphores, so it is taken out before they go.
    KxRecorder::setInitHook({});
    // Port 4 is never asked about. A board found on port 3 is closed at once, since no connection
    // is left to use it.
    QStringList calls = scanCalls(1, 3);
    if (board)
        calls << "detect"
              << "exit";
    QCOMPARE(KxRecorder::calls(), calls);
}

// Each way the program reaches the library notices KX_ERR_IO: the connection closes as
// Disconnect closes it and reports the port once.
void TestBoardConnection::lostDevice_data() {
    QTest::addColumn<QString>("way");
    // Empty for the ways that leave no entry in the recorder's list of calls.
    QTest::addColumn<QString>("call");
    QTest::newRow("send") << "send"
                          << "exec(#00P1500!)";
    QTest::newRow("ticket waiting") << "waiting" << QString();
    QTest::newRow("line waiting") << "line" << QString();
    QTest::newRow("device check") << "check" << QString();
}

void TestBoardConnection::lostDevice() {
    QFETCH(QString, way);
    QFETCH(QString, call);
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    SignalLog log(connection);
    QVERIFY(connection.open(3, 9600));
    // Sent while the device is still there, so the "waiting" row has a real ticket to ask about.
    const BoardConnection::Ticket ticket = connection.send("#00P0600!");
    QVERIFY(ticket != 0);
    KxRecorder::setDeviceGone(true);
    // The first round meets the loss, the second shows that it is not reported again. The two
    // queries have to answer true in the round that meets it; in the second their answer is left
    // open.
    for (int i = 0; i < 2; ++i) {
        if (way == u"send")
            connection.send("#00P1500!");
        else if (way == u"waiting")
            QVERIFY(connection.waiting(ticket) || i == 1);
        else if (way == u"line")
            QVERIFY(connection.lineWaiting() || i == 1);
        else
            connection.checkDevice();
    }
    QVERIFY(!connection.isConnected());
    QCOMPARE(log.events, (QStringList{"connected 3", "disconnected", "lost 3"}));
    QStringList calls{"init(3,9600)", "exec(#00P0600!)"};
    if (!call.isEmpty())
        calls << call;
    // The port is closed once, right after the call that met the error.
    calls << "exit";
    if (!call.isEmpty())
        calls << call; // sent on after the loss, as while disconnected
    QCOMPARE(KxRecorder::calls(), calls);
}

void TestBoardConnection::idleConnectionNoticesLostDevice() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    SignalLog log(connection);
    QVERIFY(connection.open(3, 9600));
    KxRecorder::setDeviceGone(true);
    // Nothing is called on the connection here. QTRY_VERIFY only runs the event loop, so the
    // connection has to find the loss by itself.
    QTRY_VERIFY(!connection.isConnected());
    QCOMPARE(log.events, (QStringList{"connected 3", "disconnected", "lost 3"}));
    // Finding it sends nothing to the board: no text stands between opening and closing.
    QCOMPARE(KxRecorder::calls(), (QStringList{"init(3,9600)", "exit"}));
}

// A board that takes nothing while text waits is lost once the stall reaches the limit: what
// waits is dropped, the port closed, the loss reported once with the time in the reason.
void TestBoardConnection::stalledBoardIsLost_data() {
    QTest::addColumn<int>("limitMs");
    QTest::newRow("the default") << int(BoardConnection::defaultStallLimitMs);
    QTest::newRow("a limit set by the caller") << 300;
}

void TestBoardConnection::stalledBoardIsLost() {
    QFETCH(int, limitMs);
    // Fixes the value itself, since the rows below follow the constant and would pass with a
    // different one.
    QCOMPARE(BoardConnection::defaultStallLimitMs, 3000);
    KxRecorder::setInitResult(3, 0);
    KxRecorder::setPortPath(3, QStringLiteral("/dev/ttyUSB2"));
    BoardConnection connection;
    // The default row never calls the setter, so it tests the limit a new connection starts with.
    if (limitMs != BoardConnection::defaultStallLimitMs)
        connection.setStallLimitMs(limitMs);
    SignalLog log(connection);
    QString reason;
    // The log keeps the port alone, so the reason text is caught separately.
    connect(&connection, &BoardConnection::lost, this, [&](int, const QString &r) { reason = r; });
    QVERIFY(connection.open(3, 9600));
    // A stall counts while text waits, so a text is sent before the board stops taking.
    connection.send("#00P1500!");
    KxRecorder::setStalling(true);
    QElapsedTimer clock;
    clock.start();
    // Five seconds on top of the limit leave room for a slow machine; the next line makes sure the
    // board is not given up early.
    QTRY_VERIFY_WITH_TIMEOUT(!connection.isConnected(), limitMs + 5000);
    QVERIFY(clock.elapsed() >= limitMs);
    QCOMPARE(log.events, (QStringList{"connected 3", "disconnected", "lost 3"}));
    // What waits is dropped before the port is closed.
    QCOMPARE(KxRecorder::calls(), (QStringList{"init(3,9600)", "exec(#00P1500!)", "drop", "exit"}));
    // Only the start is compared, as the time named after it depends on when the stall is noticed.
    QVERIFY2(reason.startsWith(QStringLiteral("/dev/ttyUSB2 has taken nothing for ")),
             qPrintable(reason));
}

// A text the library's full queue refuses is reported with the library's reason, gets no ticket
// and costs nothing else: the connection stays, and the next text goes once the queue takes it.
void TestBoardConnection::refusedTextIsReported() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    SignalLog log(connection);
    QString reason;
    connect(&connection, &BoardConnection::textRefused, this,
            [&](const QByteArray &, const QString &r) { reason = r; });
    QVERIFY(connection.open(3, 9600));
    KxRecorder::setQueueFull(true);
    KxRecorder::setLastError(QStringLiteral("/dev/pts/9: 4810 bytes wait; not queued"));
    // 0 is the ticket of a text that was not taken, so a caller can tell a refusal from the return
    // value alone.
    QCOMPARE(connection.send("#00P1500!"), BoardConnection::Ticket(0));
    QCOMPARE(reason, QStringLiteral("/dev/pts/9: 4810 bytes wait; not queued"));
    KxRecorder::setQueueFull(false);
    QVERIFY(connection.send("#00P1600!") != 0);
    QVERIFY(connection.isConnected());
    // No entry for the text that went through, and no "disconnected": a full queue is not a lost
    // board.
    QCOMPARE(log.events, (QStringList{"connected 3", "refused #00P1500!"}));
}

void TestBoardConnection::otherErrorsKeepTheConnection() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    SignalLog log(connection);
    // With a limit of 0 a stalling board is kept, however long it stalls; the stalling set below
    // would otherwise end the connection.
    connection.setStallLimitMs(0);
    QVERIFY(connection.open(3, 9600));
    // lineWaiting() follows the pending amount: true at 18, false once it is back to 0.
    KxRecorder::setPending(18);
    KxRecorder::setStalling(true);
    QVERIFY(connection.lineWaiting());
    KxRecorder::setPending(0);
    QVERIFY(!connection.lineWaiting());
    connection.send("#00P1500!");
    connection.checkDevice();
    QVERIFY(connection.isConnected());
    QCOMPARE(log.events, QStringList{"connected 3"});
}

void TestBoardConnection::ticketWaits() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    QVERIFY(connection.open(3, 9600));
    const BoardConnection::Ticket first = connection.send("#00P1500!");
    const BoardConnection::Ticket second = connection.send("#01P1500!");
    QVERIFY(first != 0 && second != first);
    // A ticket counts as waiting by the library's word, not because the text was just sent.
    QVERIFY(!connection.waiting(first));
    KxRecorder::setTicketWaiting(second, true);
    QVERIFY(connection.waiting(second));
    QVERIFY(!connection.waiting(first));
    // 0 stands for no text, so asking about it answers no.
    QVERIFY(!connection.waiting(0));
    QCOMPARE(connection.drop(), 0);
    // After a drop the ticket no longer waits, although its text was never reported as sent.
    QVERIFY(!connection.waiting(second));
}

void TestBoardConnection::nulTextIsRefusedWhole() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    QVERIFY(connection.open(3, 9600));
    // The length has to be given, 4 + 1 + 9 = 14, because a plain string literal would end at the
    // NUL. The library takes C strings, so sending this would pass on "#01P" and lose the rest
    // without notice.
    QCOMPARE(connection.send(QByteArray("#01P\0#02P1500!", 14)), BoardConnection::Ticket(0));
    // The text was refused before the library was called, and the connection stays open.
    QCOMPARE(KxRecorder::calls(), QStringList{"init(3,9600)"});
    QVERIFY(connection.isConnected());
}

void TestBoardConnection::failedOpenKeepsItsReason_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("missing") << int(KX_ERR_NOT_FOUND)
                             << QByteArray("cannot open /dev/ttyUSB2: No such file or directory");
    QTest::newRow("permission") << int(KX_ERR_PERMISSION)
                                << QByteArray("cannot open /dev/ttyUSB2: Permission denied");
}

void TestBoardConnection::failedOpenKeepsItsReason() {
    QFETCH(int, result);
    QFETCH(QByteArray, error);
    KxRecorder::setInitResult(3, result);
    // The open names just the port number; the path in the failure comes from the device set for
    // that port.
    KxRecorder::setPortPath(3, QStringLiteral("/dev/ttyUSB2"));
    KxRecorder::setLastError(QString::fromUtf8(error));
    BoardConnection connection;
    QVERIFY(!connection.open(3, 9600));
    QCOMPARE(connection.lastFailure().code, result);
    QCOMPARE(connection.lastFailure().path, QStringLiteral("/dev/ttyUSB2"));
    QCOMPARE(connection.lastFailure().detail, QString::fromUtf8(error));
    // The device does not exist here, so the user's rights are not what failed.
    QVERIFY(!connection.lastFailure().accessDenied);
    // A later success clears the failure, so an old reason is not shown for a port that opened.
    KxRecorder::setInitResult(3, 0);
    QVERIFY(connection.open(3, 9600));
    QCOMPARE(connection.lastFailure().code, 0);
}

void TestBoardConnection::reasonLines_data() {
    QTest::addColumn<int>("code");
    // Tells apart two failures that share one code: a user without the right, and a device held by
    // another program.
    QTest::addColumn<bool>("accessDenied");
    QTest::addColumn<QStringList>("lines");
    // The same text as in the failure built by the test, so these rows show the library's own
    // words passed through unchanged.
    const QString detail = QStringLiteral("cannot open /dev/ttyS1: not a serial port");
    QTest::newRow("nothing failed") << 0 << false << QStringList{};
    QTest::newRow("no device on the port")
        << int(KX_ERR_NO_DEVICE) << false << QStringList{"No device is set for this port."};
    // Shares its line with the row above: to the user both mean that no device belongs to the
    // port.
    QTest::newRow("port out of range")
        << int(KX_ERR_PORT) << false << QStringList{"No device is set for this port."};
    QTest::newRow("missing") << int(KX_ERR_NOT_FOUND) << false
                             << QStringList{"/dev/ttyS1 does not exist."};
    // The advice about the group is given when the user's rights are what failed; the next row has
    // the same code without it and gets the library's text, as joining a group would not help
    // there.
    QTest::newRow("no right") << int(KX_ERR_PERMISSION) << true
                              << QStringList{"/dev/ttyS1: permission denied.",
                                             "Join the dialout group (sudo adduser $USER "
                                             "dialout), then log in again."};
    QTest::newRow("held by another program")
        << int(KX_ERR_PERMISSION) << false << QStringList{detail};
    QTest::newRow("not a serial device") << int(KX_ERR_OPEN) << false << QStringList{detail};
}

void TestBoardConnection::reasonLines() {
    QFETCH(int, code);
    QFETCH(bool, accessDenied);
    QFETCH(QStringList, lines);
    // Path and detail are the same for each row, so the lines differ by code and accessDenied
    // alone.
    const OpenFailure failure{code, QStringLiteral("/dev/ttyS1"),
                              QStringLiteral("cannot open /dev/ttyS1: not a serial port"),
                              accessDenied};
    QCOMPARE(failureReasonLines(failure), lines);
    // A table text is filled in by plain substitution, never used as a format.
    const auto table = [](const QString &key, const QString &english) {
        // Replaces one text and hands back the English for every other key. Its "%d %n %1" would
        // be filled or misread by printf or arg(); "%s" is the one place meant for the path.
        return key == u"$PortDeviceMissing" ? QStringLiteral("%d %n %1 [%s]") : english;
    };
    if (code == KX_ERR_NOT_FOUND)
        QCOMPARE(failureReasonLines(failure, table), QStringList{"%d %n %1 [/dev/ttyS1]"});
}

// Every text passes the governor, from the window's thread and from any other: a governed
// channel's position is held to its speed, everything else goes byte for byte.
void TestBoardConnection::governorAtTheDoor_data() {
    QTest::addColumn<bool>("governed");
    QTest::addColumn<bool>("anyThread");
    QTest::addColumn<QString>("second"); // as it reaches the library
    QTest::newRow("nothing set up") << false << false << "exec(#03P2500!)";
    QTest::newRow("nothing set up, any thread") << false << true << "exec(#03P2500!)";
    // A frame after the first: 5000 µs/s for 9.4 ms, one for the rounding.
    QTest::newRow("speed") << true << false << "exec(#03P1547!)";
    QTest::newRow("speed, any thread") << true << true << "exec(#03P1547!)";
}

void TestBoardConnection::governorAtTheDoor() {
    QFETCH(bool, governed);
    QFETCH(bool, anyThread);
    QFETCH(QString, second);
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    qint64 nowUs = 1'000'000;
    connection.setClock([&nowUs] { return nowUs; });
    if (governed)
        connection.setMotion(3, 5000, 0);
    QVERIFY(connection.open(3, 9600));
    const auto send = [&](const QByteArray &text) {
        if (!anyThread)
            return connection.send(text);
        BoardConnection::Ticket ticket = 0;
        std::thread([&] { ticket = connection.sendFromAnyThread(text); }).join();
        return ticket;
    };
    QVERIFY(send("#03P1500!") != 0); // the first after connecting, as it is
    QVERIFY(send("#03P2500!") != 0);
    QVERIFY(send("ab#!") != 0);
    QCOMPARE(KxRecorder::calls(),
             (QStringList{"init(3,9600)", "exec(#03P1500!)", second, "exec(ab#!)"}));
    QCOMPARE(connection.governorCuts(), quint64(governed ? 1 : 0));
}

// The library tells what left (the stand-in at once): when, and where each channel stands; a
// new connection knows nothing yet.
void TestBoardConnection::whatLeftIsKnown() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    QSignalSpy left(&connection, &BoardConnection::textLeft);
    QVERIFY(connection.open(3, 9600));
    const auto before = std::chrono::steady_clock::now();
    const BoardConnection::Ticket ticket = connection.send("#03P1200!#04P1300!");
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().first().value<BoardConnection::Ticket>(), ticket);
    QVERIFY(connection.leftAt(ticket).has_value());
    QVERIFY(*connection.leftAt(ticket) >= before);
    QVERIFY(!connection.leftAt(ticket + 1).has_value());
    QCOMPARE(connection.leftPosition(3), 1200);
    QCOMPARE(connection.leftPosition(4), 1300);
    QCOMPARE(connection.leftPosition(5), std::nullopt);
    QVERIFY(connection.close());
    QVERIFY(connection.open(3, 9600));
    QCOMPARE(connection.leftPosition(3), std::nullopt);
}

// A position cut at the wire goes again, governed, each time the queue is ready, until it is
// reached; after Stop (drop) nothing more goes.
void TestBoardConnection::cutPositionFollowsWhenReady() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    qint64 nowUs = 1'000'000;
    connection.setClock([&nowUs] { return nowUs; });
    connection.setMotion(3, 5000, 0);
    QSignalSpy ready(&connection, &BoardConnection::readyForText);
    QVERIFY(connection.open(3, 9600));
    connection.send("#03P1500!");
    connection.send("#03P1600!");
    nowUs += 10'000;
    QVERIFY(KxRecorder::notifyReady());
    QCOMPARE(ready.size(), 1);
    nowUs += 10'000;
    QVERIFY(KxRecorder::notifyReady());
    QVERIFY(KxRecorder::notifyReady()); // nothing owed any more
    QCOMPARE(KxRecorder::calls(), (QStringList{"init(3,9600)", "exec(#03P1500!)", "exec(#03P1547!)",
                                               "exec(#03P1598!)", "exec(#03P1600!)"}));
    connection.send("#03P2000!");
    connection.drop();
    nowUs += 10'000;
    QVERIFY(KxRecorder::notifyReady());
    QCOMPARE(KxRecorder::calls().mid(5), (QStringList{"exec(#03P1647!)", "drop"}));
}

// A text another thread sends while Stop drops (a timed move's next step) goes after the drop,
// and its position counts once it has left: the drop forgets only what it dropped. The other
// thread is let in at the end of the library's drop; the connection keeps it out until its own
// drop is done, so the wait below only runs out with that in place.
void TestBoardConnection::textSentDuringADropIsKnownWhenItLeaves() {
    KxRecorder::setInitResult(3, 0);
    BoardConnection connection;
    QVERIFY(connection.open(3, 9600));
    connection.send("#03P1500!");
    QCOMPARE(connection.leftPosition(3), 1500);
    KxRecorder::setHolding(true);
    QVERIFY(connection.send("#03P1600!") != 0);

    std::promise<BoardConnection::Ticket> sent;
    std::future<BoardConnection::Ticket> ticket = sent.get_future();
    std::thread other;
    KxRecorder::setDropHook([&] {
        other = std::thread([&] { sent.set_value(connection.sendFromAnyThread("#03P1700!")); });
        ticket.wait_for(std::chrono::milliseconds(100));
    });
    connection.drop();
    KxRecorder::setDropHook({});
    other.join();
    const BoardConnection::Ticket step = ticket.get();
    QVERIFY(step != 0);
    QCOMPARE(KxRecorder::calls().mid(3), (QStringList{"drop", "exec(#03P1700!)"}));
    KxRecorder::setTicketWaiting(step, false);
    QVERIFY(KxRecorder::notifyLeft(step));
    QCOMPARE(connection.leftPosition(3).value_or(-1), 1700);
}

QTEST_GUILESS_MAIN(TestBoardConnection)
#include "test_board_connection.moc"
