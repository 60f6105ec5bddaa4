// The connection logic over the recording stand-in of the device library: the scan's call
// order, opening a chosen port, refusing re-entry during a scan, and a device that goes away.
#include "BoardConnection.h"
#include "KxRecorder.h"
#include "kxlink.h"

#include <QtTest>
#include <functional>

namespace {
QStringList scanCalls(int from, int to) {
    QStringList calls;
    for (int port = from; port <= to; ++port)
        calls << QStringLiteral("init(%1,9600)").arg(port);
    return calls;
}

// Records what the connection shows, as "connected 15", "disconnected", "failed 5",
// "lost 3", "scan started", "scan ended"; scan steps run `onStep` when set.
class RecordingHost : public ConnectionHost {
public:
    QStringList events;
    std::function<void()> onStep;

    void scanStarted() override { events << "scan started"; }
    void scanStep() override {
        if (onStep)
            onStep();
    }
    void scanEnded() override { events << "scan ended"; }
    void showConnected(int port) override { events << QStringLiteral("connected %1").arg(port); }
    void showDisconnected() override { events << "disconnected"; }
    void reportOpenFailed(int port) override { events << QStringLiteral("failed %1").arg(port); }
    void reportLost(int port) override { events << QStringLiteral("lost %1").arg(port); }
};
} // namespace

class TestBoardConnection : public QObject {
    Q_OBJECT
private slots:
    void init() { KxRecorder::reset(); }
    void scan_data();
    void scan();
    void chosenPort_data();
    void chosenPort();
    void scanCannotBeReentered_data();
    void scanCannotBeReentered();
    void lostDevice_data();
    void lostDevice();
    void idleConnectionNoticesLostDevice();
    void otherErrorsKeepTheConnection();
};

// "open N": kx_init(N) returns 0; "board N": and its board answers with `detect`.
void TestBoardConnection::scan_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("port");

    QTest::newRow("no board") << QStringList{} << scanCalls(1, 20) << 0;
    QTest::newRow("open port without board") << QStringList{"open 3"}
                                             << (scanCalls(1, 3) << "detect"
                                                                 << "exit" << scanCalls(4, 20))
                                             << 0;
    QTest::newRow("board on 15, low 8 bits count")
        << QStringList{"open 2", "board 15 257", "board 16 1"}
        << (scanCalls(1, 2) << "detect"
                            << "exit" << scanCalls(3, 15) << "detect")
        << 15;
    QTest::newRow("answer 256 is no board") << QStringList{"board 20 256"}
                                            << (scanCalls(1, 20) << "detect"
                                                                 << "exit")
                                            << 0;
}

void TestBoardConnection::scan() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, calls);
    QFETCH(int, port);
    for (const QString &line : script) {
        const QStringList words = line.split(u' ');
        KxRecorder::setInitResult(words[1].toInt(), 0);
        if (words[0] == u"board")
            KxRecorder::setDetectResult(words[1].toInt(), words[2].toInt());
    }
    RecordingHost host;
    BoardConnection connection(host);
    QCOMPARE(connection.openPort(0, 9600), port != 0);
    QCOMPARE(KxRecorder::calls(), calls);
    QCOMPARE(connection.isConnected(), port != 0);
    QStringList events{"scan started"};
    if (port != 0)
        events << QStringLiteral("connected %1").arg(port);
    QCOMPARE(host.events, events << "scan ended");
    QVERIFY(!connection.scanning());
}

void TestBoardConnection::chosenPort_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("opens") << 3 << true << QStringList{"connected 3"};
    QTest::newRow("fails") << 5 << false << QStringList{"failed 5"};
    QTest::newRow("no item selected") << -1 << false << QStringList{"failed -1"};
}

void TestBoardConnection::chosenPort() {
    QFETCH(int, port);
    QFETCH(bool, opens);
    QFETCH(QStringList, events);
    if (opens)
        KxRecorder::setInitResult(port, 0);
    RecordingHost host;
    BoardConnection connection(host);
    QCOMPARE(connection.openPort(port, 9600), opens);
    QCOMPARE(connection.isConnected(), opens);
    QCOMPARE(host.events, events);
    QVERIFY(connection.close());
    QCOMPARE(KxRecorder::calls(), (QStringList{QStringLiteral("init(%1,9600)").arg(port), "exit"}));
    QVERIFY(!connection.isConnected());
}

// Whatever runs between two probes (a progress window pumps events) cannot open, scan or close.
void TestBoardConnection::scanCannotBeReentered_data() {
    QTest::addColumn<int>("call"); // 0 scan, 1 open port 15, 2 close
    QTest::newRow("second scan") << 0;
    QTest::newRow("open a chosen port") << 1;
    QTest::newRow("close") << 2;
}

void TestBoardConnection::scanCannotBeReentered() {
    QFETCH(int, call);
    KxRecorder::setInitResult(2, 0);
    KxRecorder::setInitResult(15, 0);
    KxRecorder::setDetectResult(15, 1);
    RecordingHost host;
    BoardConnection connection(host);
    QList<bool> inner;
    host.onStep = [&] {
        QVERIFY(connection.scanning());
        inner << (call == 0   ? connection.openPort(0, 9600)
                  : call == 1 ? connection.openPort(15, 9600)
                              : connection.close());
    };
    QVERIFY(connection.scan(9600));
    QCOMPARE(inner, QList<bool>{false});
    QCOMPARE(KxRecorder::calls(), (scanCalls(1, 2) << "detect"
                                                   << "exit" << scanCalls(3, 15) << "detect"));
    QCOMPARE(host.events, (QStringList{"scan started", "connected 15", "scan ended"}));
    QVERIFY(connection.isConnected());
}

// Each way the window reaches the library notices KX_ERR_IO: the connection closes as
// Disconnect closes it and reports the port once.
void TestBoardConnection::lostDevice_data() {
    QTest::addColumn<int>("way"); // 0 send, 1 lineWaiting, 2 checkDevice
    QTest::addColumn<QString>("call");
    QTest::newRow("send") << 0 << "exec(#00P1500!)";
    QTest::newRow("line waiting") << 1 << QString();
    QTest::newRow("device check") << 2 << QString();
}

void TestBoardConnection::lostDevice() {
    QFETCH(int, way);
    QFETCH(QString, call);
    KxRecorder::setInitResult(3, 0);
    RecordingHost host;
    BoardConnection connection(host);
    QVERIFY(connection.open(3, 9600));
    KxRecorder::setDeviceGone(true);
    for (int i = 0; i < 2; ++i) {
        if (way == 0)
            connection.send("#00P1500!");
        else if (way == 1)
            QVERIFY(connection.lineWaiting() || i == 1);
        else
            connection.checkDevice();
    }
    QVERIFY(!connection.isConnected());
    QCOMPARE(host.events, (QStringList{"connected 3", "disconnected", "lost 3"}));
    QStringList calls{"init(3,9600)"};
    if (!call.isEmpty())
        calls << call;
    calls << "exit";
    if (!call.isEmpty())
        calls << call; // sent on after the loss, as while disconnected
    QCOMPARE(KxRecorder::calls(), calls);
}

void TestBoardConnection::idleConnectionNoticesLostDevice() {
    KxRecorder::setInitResult(3, 0);
    RecordingHost host;
    BoardConnection connection(host);
    QVERIFY(connection.open(3, 9600));
    KxRecorder::setDeviceGone(true);
    QTRY_VERIFY(!connection.isConnected());
    QCOMPARE(host.events, (QStringList{"connected 3", "disconnected", "lost 3"}));
    QCOMPARE(KxRecorder::calls(), (QStringList{"init(3,9600)", "exit"}));
}

void TestBoardConnection::otherErrorsKeepTheConnection() {
    KxRecorder::setInitResult(3, 0);
    RecordingHost host;
    BoardConnection connection(host);
    QVERIFY(connection.open(3, 9600));
    KxRecorder::setPending(18);
    QVERIFY(connection.lineWaiting());
    KxRecorder::setPending(0);
    QVERIFY(!connection.lineWaiting());
    connection.send("#00P1500!");
    connection.checkDevice();
    QVERIFY(connection.isConnected());
    QCOMPARE(host.events, QStringList{"connected 3"});
}

QTEST_GUILESS_MAIN(TestBoardConnection)
#include "test_board_connection.moc"
