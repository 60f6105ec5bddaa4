// Connecting and disconnecting, checked against the exact calls made into the device library.
#include "CommandList.h"
#include "Message.h"
#include "RecordedWindowFixture.h"

#include <QtTest>

namespace {
const QByteArray connectionTable =
    "[chs]\r\n$ProtCom=Port COM\r\n$DetectComFailed=Cannot open COM%s (100%%)\r\n"
    "$DetectComMessage=Searching...\r\n$BoardLost=Lost the board on COM%s\r\n";

QStringList scanCalls(int from, int to) {
    QStringList calls;
    for (int port = from; port <= to; ++port)
        calls << QStringLiteral("init(%1,9600)").arg(port);
    return calls;
}

int progressWindows() {
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<TMessageForm *>(w) != nullptr;
    return count;
}

bool progressWindowExists() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TMessageForm *>(w))
            return true;
    return false;
}
} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void scanWithoutBoard();
    void scanClosesOpenedPortWithoutBoard();
    void scanFindsBoardOnPort15();
    void chosenPortConnects();
    void chosenPortFailure_data();
    void chosenPortFailure();
    void disconnectAndReconnect();
    void unreadableBaudOpensNothing();
    void closingDisconnectsOnce();
    void scanIsNotReentered();
    void closeDuringScanWaitsForIt_data();
    void closeDuringScanWaitsForIt();
    void lostBoard_data();
    void lostBoard();
};

void TestConnection::scanWithoutBoard() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    w.ButtonComOpen->click();
    QCOMPARE(KxRecorder::calls(), scanCalls(1, 20));
    QVERIFY(fx.messages.isEmpty());
    QVERIFY(!w.IsConnected());
    QVERIFY(w.MainStatusBar->Panel(1).Text().isEmpty());
    QCOMPARE(w.ComboBoxPort->ItemIndex(), 0);
    QVERIFY(!progressWindowExists());
}

void TestConnection::scanClosesOpenedPortWithoutBoard() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(3, 0);
    w.ButtonComOpen->click();
    QStringList expected = scanCalls(1, 3);
    expected << "detect"
             << "exit" << scanCalls(4, 20);
    QCOMPARE(KxRecorder::calls(), expected);
    QVERIFY(!w.IsConnected());
}

void TestConnection::scanFindsBoardOnPort15() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(15, 0);
    KxRecorder::setDetectResult(15, 0x101); // only the low 8 bits count
    w.ButtonComOpen->click();
    QCOMPARE(KxRecorder::calls(), scanCalls(1, 15) << "detect");
    QVERIFY(w.IsConnected());
    QVERIFY(w.ButtonComClose->Enabled());
    QCOMPARE(w.MainStatusBar->Panel(1).Text(), QStringLiteral("Port COM15"));
    QCOMPARE(w.ComboBoxPort->ItemIndex(), 0);
    QVERIFY(!progressWindowExists());
    QVERIFY(fx.messages.isEmpty());
}

void TestConnection::chosenPortConnects() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(3, 0);
    w.ComboBoxPort->SetItemIndex(3);
    w.ButtonComOpen->click();
    QCOMPARE(KxRecorder::calls(), QStringList{"init(3,9600)"});
    QVERIFY(w.IsConnected());
    QCOMPARE(w.MainStatusBar->Panel(1).Text(), QStringLiteral("Port COM3"));
}

// A port that does not open is reported and leaves the program disconnected.
void TestConnection::chosenPortFailure_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    QTest::newRow("COM5") << 5 << "init(5,9600)"
                          << "Cannot open COM5 (100%)";
    QTest::newRow("no item selected") << -1 << "init(-1,9600)"
                                      << "Cannot open COM-1 (100%)";
}

void TestConnection::chosenPortFailure() {
    QFETCH(int, index);
    QFETCH(QString, call);
    QFETCH(QString, message);
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    w.ComboBoxPort->SetItemIndex(index);
    w.ButtonComOpen->click();
    QCOMPARE(KxRecorder::calls(), QStringList{call});
    QCOMPARE(fx.messageTexts(), QStringList{message});
    QCOMPARE(fx.messages.first().kind, MessageKind::Plain);
    QVERIFY(!w.IsConnected());
    QVERIFY(w.MainStatusBar->Panel(1).Text().isEmpty());
}

void TestConnection::disconnectAndReconnect() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(2, 0);
    KxRecorder::setInitResult(4, 0);
    w.ComboBoxPort->SetItemIndex(2);
    w.ButtonComOpen->click();
    w.ButtonComClose->click();
    QVERIFY(!w.IsConnected());
    QCOMPARE(w.MainStatusBar->Panel(1).Text(), QStringLiteral("Port COM2")); // kept
    w.ComboBoxPort->SetItemIndex(4);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    QCOMPARE(w.MainStatusBar->Panel(1).Text(), QStringLiteral("Port COM4"));
    QCOMPARE(KxRecorder::calls(), QStringList({"init(2,9600)", "exit", "init(4,9600)"}));
}

void TestConnection::unreadableBaudOpensNothing() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.ComboBoxBaud->SetItemIndex(-1);
    w.ButtonComOpen->click();
    QCOMPARE(fx.messageTexts(), QStringList{"'' is not a valid integer value"});
    QCOMPARE(fx.messages.first().kind, MessageKind::Error);
    QVERIFY(KxRecorder::calls().isEmpty());
    QVERIFY(!w.IsConnected());
}

void TestConnection::closingDisconnectsOnce() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(1, 0);
    w.ComboBoxPort->SetItemIndex(1);
    w.ButtonComOpen->click();
    w.show();
    w.close();
    QCOMPARE(KxRecorder::calls(), QStringList({"init(1,9600)", "exit"}));
    QVERIFY(!w.IsConnected());
    QVERIFY(!SettingsRegistry);
}

// The progress window pumps events during the scan; a second Connect click delivered there
// must not start a second scan inside the first.
void TestConnection::scanIsNotReentered() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(15, 0);
    KxRecorder::setDetectResult(15, 1);
    int windowsDuringSecondClick = 0;
    QTimer::singleShot(0, &w, [&] {
        w.ButtonComOpen->click();
        windowsDuringSecondClick = progressWindows();
    });
    w.ButtonComOpen->click();
    QCOMPARE(windowsDuringSecondClick, 1);
    QCOMPARE(KxRecorder::calls(), scanCalls(1, 15) << "detect");
    QVERIFY(w.IsConnected());
    QCOMPARE(w.MainStatusBar->Panel(1).Text(), QStringLiteral("Port COM15"));
    QVERIFY(!progressWindowExists());
}

// Closing the window during a scan runs the close handler after the scan, which then closes
// whatever the scan opened.
void TestConnection::closeDuringScanWaitsForIt_data() {
    QTest::addColumn<bool>("board");
    QTest::newRow("board found") << true;
    QTest::newRow("no board") << false;
}

void TestConnection::closeDuringScanWaitsForIt() {
    QFETCH(bool, board);
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    w.show();
    KxRecorder::setInitResult(15, 0);
    KxRecorder::setDetectResult(15, board ? 1 : 0);
    bool closedAtOnce = true;
    QTimer::singleShot(0, &w, [&] { closedAtOnce = w.close(); });
    w.ButtonComOpen->click();
    QVERIFY(!closedAtOnce);
    QStringList expected = scanCalls(1, 15) << "detect";
    if (!board)
        expected << scanCalls(16, 20);
    // The scan ran to its end, then the close handler disconnected.
    expected.insert(board ? expected.size() : 16, "exit");
    QCOMPARE(KxRecorder::calls(), expected);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.IsConnected());
    QVERIFY(!SettingsRegistry);
    QVERIFY(!progressWindowExists());
}

// A board that goes away is noticed wherever the window meets the library: the window goes back
// to the disconnected state as Disconnect would, the runner stops, and one message names the
// port.
void TestConnection::lostBoard_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("slider") << "slider";
    QTest::newRow("Test button") << "test";
    QTest::newRow("runner tick") << "runner";
    QTest::newRow("idle") << "idle";
}

void TestConnection::lostBoard() {
    QFETCH(QString, way);
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(3, 0);
    w.ComboBoxPort->SetItemIndex(3);
    w.ButtonComOpen->click();
    w.Commands().setText(QStringLiteral("#00P0600!\n#00P0700!\n"));
    w.Menu_Operate_RunCmd->trigger();
    QVERIFY(w.MainTimer->Enabled());
    KxRecorder::setDeviceGone(true);

    if (way == u"slider")
        w.TrackBar1->SetPosition(1000);
    else if (way == u"test")
        w.ButtonTest->click();
    else if (way == u"runner")
        w.MainTimerTimer(w.MainTimer);
    else
        w.MainTimer->SetEnabled(false); // only the connection's own check is left
    QTRY_VERIFY(!w.IsConnected());

    QCOMPARE(fx.messageTexts(), QStringList{"Lost the board on COM3"});
    QVERIFY(w.ButtonComOpen->Enabled());
    QVERIFY(!w.ButtonComClose->Enabled());
    QVERIFY(!w.MainTimer->Enabled());
    QCOMPARE(KxRecorder::calls().count("exit"), 1);
    QCOMPARE(KxRecorder::calls().last(), QStringLiteral("exit"));
    // Disconnected now: nothing more is reported, and Connect works again.
    KxRecorder::setDeviceGone(false);
    w.TrackBar2->SetPosition(1100);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    QCOMPARE(fx.messages.size(), 1);
}

QTEST_MAIN(TestConnection)
#include "test_connection.moc"
