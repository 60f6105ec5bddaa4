// Connecting and disconnecting, checked against the exact calls made into the device library.
#include "Message.h"
#include "RecordedWindowFixture.h"

#include <QtTest>

namespace {
const QByteArray kTable =
    "[chs]\r\n$ProtCom=Port COM\r\n$DetectComFailed=Cannot open COM%s (100%%)\r\n"
    "$DetectComMessage=Searching...\r\n";

QStringList scanCalls(int from, int to) {
    QStringList calls;
    for (int port = from; port <= to; ++port)
        calls << QStringLiteral("init(%1,9600)").arg(port);
    return calls;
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
};

void TestConnection::scanWithoutBoard() {
    RecordedWindowFixture fx;
    fx.writeTable(kTable);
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
    fx.writeTable(kTable);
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
    fx.writeTable(kTable);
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
    fx.writeTable(kTable);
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
    fx.writeTable(kTable);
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

QTEST_MAIN(TestConnection)
#include "test_connection.moc"
