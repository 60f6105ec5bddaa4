// Connecting and disconnecting, checked against the exact calls made into the device library.
#include "BoardConnection.h"
#include "CommandList.h"
#include "Message.h"
#include "RecordedWindowFixture.h"
#include "ScanGate.h"
#include "kxlink.h"

#include <QtTest>

namespace {
// Drives the main window's Connect and Disconnect against a recorder that stands in for the device
// library, then compares the recorded calls with the exact list expected. A test writes its
// language table, starts the window, scripts the results of init and detect by port, and clicks.
// Item 0 of the port box scans ports 1 to 20 on another thread, so those tests wait for the
// progress window to go before they read the outcome; another item opens its port within the
// click. ScanGate holds a scan at a given port so that a test can act in the middle of it.
const QByteArray connectionTable =
    "[chs]\r\n$ProtCom=Port COM\r\n$DetectComFailed=Cannot open COM%s (100%%)\r\n"
    "$DetectComMessage=Searching...\r\n$BoardLost=Lost the board on COM%s\r\n";

// The scan asks the library about each port before it opens it; a port in `skipped` is not
// opened.
QStringList scanCalls(int from, int to, const QList<int> &skipped = {}) {
    // For 1 to 2 this gives candidate(1), init(1,9600), candidate(2), init(2,9600); with port 2 in
    // `skipped` the last entry is left out. A range whose start is past its end gives an empty
    // list.
    QStringList calls;
    for (int port = from; port <= to; ++port) {
        calls << QStringLiteral("candidate(%1)").arg(port);
        if (!skipped.contains(port))
            calls << QStringLiteral("init(%1,9600)").arg(port);
    }
    return calls;
}

// Counts message forms among the top-level widgets whether they are shown or hidden, so 0 means
// that the form is gone and not merely out of sight.
int progressWindows() {
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<TMessageForm *>(w) != nullptr;
    return count;
}

bool progressWindowExists() {
    return progressWindows() != 0;
}

// The scan runs on a thread of its own; the progress window shows until it has ended.
bool scanEnded() {
    // The wait runs the event loop, which the scan needs to deliver its result. It gives up after
    // 5 seconds, so a stuck scan fails the test instead of hanging it. With no progress window it
    // returns true at once, so call it only after the click that starts the scan.
    return QTest::qWaitFor([] { return !progressWindowExists(); }, 5000);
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
    void failureReasonIsTranslated();
    void disconnectAndReconnect();
    void runPictureIsMadeOnce();
    void unreadableBaudOpensNothing();
    void closingDisconnectsOnce();
    void scanIsNotReentered();
    void windowAnswersDuringScan();
    void greyedDisconnectClickedDuringScan();
    void closeDuringScanEndsIt_data();
    void closeDuringScanEndsIt();
    void progressTextFits_data();
    void progressTextFits();
    void lostBoard_data();
    void lostBoard();
    void stalledBoardIsLost();
};

// No init result is scripted, so no port opens and detect is never asked. A scan that finds
// nothing ends quietly: no message, an empty port panel and the port box still on its scan item.
void TestConnection::scanWithoutBoard() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    w.ButtonComOpen->click();
    // The window has to be there as soon as click() returns. Were it made later, scanEnded() could
    // succeed before the scan had begun.
    QVERIFY(progressWindowExists());
    QVERIFY(scanEnded());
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
    // Result 0 means that the port opened. No detect result is set for it, so the port opens but
    // no board answers.
    KxRecorder::setInitResult(3, 0);
    w.ButtonComOpen->click();
    QVERIFY(scanEnded());
    QStringList expected = scanCalls(1, 3);
    // The port that opened without a board is closed before the next one is asked about, so "exit"
    // stands between init(3,9600) and candidate(4).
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
    // The scan's result arrives through the event loop, which has not run since the click, so the
    // window cannot be connected yet.
    QVERIFY(!w.IsConnected());
    QVERIFY(scanEnded());
    // The scan ends at the first board: ports 16 to 20 are not asked about, and no "exit" follows
    // because the port stays open for the connection.
    QCOMPARE(KxRecorder::calls(), scanCalls(1, 15) << "detect");
    QVERIFY(w.IsConnected());
    QVERIFY(w.ButtonComClose->Enabled());
    QCOMPARE(w.MainStatusBar->Panel(1).Text(), QStringLiteral("Port COM15"));
    QCOMPARE(w.ComboBoxPort->ItemIndex(), 0);
    QVERIFY(!progressWindowExists());
    QVERIFY(fx.messages.isEmpty());
}

// A port chosen by hand is opened directly, with neither the candidate question nor detect, and
// within the click. The checks can therefore follow without waiting.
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

// A port that does not open is reported and leaves the program disconnected; under the
// program's message, on lines of their own, the device and the cause.
void TestConnection::chosenPortFailure_data() {
    // `index` is both the item chosen in the port box and the port number handed to init. `path`
    // and `error` are what the library would report for that port, and `message` is the whole text
    // the user must see.
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QString>("message");
    // In the table's text %s takes the port number and %% becomes one percent sign, so "COM%s
    // (100%%)" with 5 reads "COM5 (100%)". The library's own error text is not shown for this
    // result.
    QTest::newRow("COM5, no device there")
        << 5 << int(KX_ERR_NO_DEVICE) << QByteArray() << QByteArray("no device on port 5")
        << "Cannot open COM5 (100%)\n"
           "No device is set for this port.";
    // With nothing selected the index -1 goes to the library unchanged and comes back in the
    // message as COM-1.
    QTest::newRow("no item selected")
        << -1 << int(KX_ERR_PORT) << QByteArray() << QByteArray("port -1 is out of range")
        << "Cannot open COM-1 (100%)\n"
           "No device is set for this port.";
    // Here the second line is built from the device path, not from the library's error text.
    QTest::newRow("missing device") << 1 << int(KX_ERR_NOT_FOUND) << QByteArray("/dev/ttyUSB0")
                                    << QByteArray("cannot open /dev/ttyUSB0: no such file")
                                    << "Cannot open COM1 (100%)\n/dev/ttyUSB0 does not exist.";
    // For this result the library's error text itself becomes the second line, since it carries
    // the system's reason.
    QTest::newRow("not a serial device")
        << 9 << int(KX_ERR_OPEN) << QByteArray("/dev/ttyS0")
        << QByteArray("cannot open /dev/ttyS0: Input/output error")
        << "Cannot open COM9 (100%)\ncannot open /dev/ttyS0: Input/output error";
}

void TestConnection::chosenPortFailure() {
    QFETCH(int, index);
    QFETCH(int, result);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, error);
    QFETCH(QString, message);
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(index, result);
    KxRecorder::setPortPath(index, QString::fromUtf8(path));
    KxRecorder::setLastError(QString::fromUtf8(error));
    w.ComboBoxPort->SetItemIndex(index);
    w.ButtonComOpen->click();
    // A failed open is not followed by "exit", as there is nothing to close, and no other port is
    // tried in its place.
    QCOMPARE(KxRecorder::calls(), QStringList{QStringLiteral("init(%1,9600)").arg(index)});
    QCOMPARE(fx.messageTexts(), QStringList{message});
    QCOMPARE(fx.messages.first().kind, MessageKind::Plain);
    QVERIFY(!w.IsConnected());
    QVERIFY(w.MainStatusBar->Panel(1).Text().isEmpty());
}

// The reason lines come from the language table where it has them.
void TestConnection::failureReasonIsTranslated() {
    RecordedWindowFixture fx;
    // The added line lands in the [chs] section because that is the last one in the table. Only %s
    // is filled in, with the device path; the %d stays in the message as it is, which shows that a
    // translated text is not used as a printf format.
    fx.writeTable(connectionTable + "$PortDeviceMissing=Kein Gerät %s (%d)\r\n");
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(2, KX_ERR_NOT_FOUND);
    KxRecorder::setPortPath(2, QStringLiteral("/dev/ttyUSB1"));
    w.ComboBoxPort->SetItemIndex(2);
    w.ButtonComOpen->click();
    QCOMPARE(fx.messageTexts(),
             QStringList{QStringLiteral("Cannot open COM2 (100%)\nKein Gerät /dev/ttyUSB1 (%d)")});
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
    // The first port is closed once, before the second is opened. The parentheses around the
    // braces keep the commas inside from splitting the macro's arguments.
    QCOMPARE(KxRecorder::calls(), QStringList({"init(2,9600)", "exit", "init(4,9600)"}));
}

// Every disconnect shows the Run picture again. The same picture each time: the button's drawn
// states of each new pixmap stay in Qt's pixmap cache, about 7 KB a connect until it is full.
void TestConnection::runPictureIsMadeOnce() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(2, 0);
    w.ComboBoxPort->SetItemIndex(2);
    QList<qint64> pictures;
    for (int cycle = 0; cycle < 3; ++cycle) {
        w.ButtonComOpen->click();
        QVERIFY(w.IsConnected());
        w.ButtonComClose->click();
        QVERIFY(!w.IsConnected());
        QVERIFY(!w.SpeedButtonRunCmd->Glyph().isNull());
        pictures << w.SpeedButtonRunCmd->Glyph().cacheKey();
    }
    QCOMPARE(pictures, QList<qint64>(3, pictures.first()));
}

void TestConnection::unreadableBaudOpensNothing() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    // With no item selected the box's text is empty. Its conversion to a number fails before the
    // library is reached, hence an error message and no recorded call.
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
    // SettingsRegistry is null once the close handler has run; closeDuringScanEndsIt reads it for
    // the same purpose.
    QVERIFY(!SettingsRegistry);
}

// Connect stays refused while a scan runs: a second click starts no second scan.
void TestConnection::scanIsNotReentered() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(15, 0);
    KxRecorder::setDetectResult(15, 1);
    // Port 8 comes before the board's port 15, so the second click is sure to land while the scan
    // is running. Without the gate the scan might already be over.
    ScanGate gate(8);
    w.ButtonComOpen->click();
    QVERIFY(gate.waitUntilHeld());
    w.ButtonComOpen->click();
    QCOMPARE(progressWindows(), 1);
    gate.release();
    QVERIFY(scanEnded());
    QCOMPARE(KxRecorder::calls(), scanCalls(1, 15) << "detect");
    QVERIFY(w.IsConnected());
    QCOMPARE(w.MainStatusBar->Panel(1).Text(), QStringLiteral("Port COM15"));
}

// The GUI thread is never held by the scan: its timers fire and the progress window is painted
// while a port is being tried.
void TestConnection::windowAnswersDuringScan() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    w.show();
    ScanGate gate(10);
    w.ButtonComOpen->click();
    QVERIFY(gate.waitUntilHeld());
    int ticks = 0;
    // The lambda holds `ticks` by reference, so the counter is declared before the timer and
    // outlives it.
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start();
    // The scan is still held at port 10 here, so five ticks can only come from an event loop that
    // is free to run.
    QTRY_VERIFY(ticks >= 5);
    TMessageForm *progress = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TMessageForm *>(top))
            progress = form;
    // Stops the test before a null pointer is used. The form disappears when the scan ends, so
    // `progress` must not be touched after gate.release().
    QVERIFY(progress);
    QTRY_VERIFY(progress->isVisible());
    QCOMPARE(progress->LabelMessage->text(), QStringLiteral("Searching..."));
    gate.release();
    QVERIFY(scanEnded());
    QCOMPARE(KxRecorder::calls(), scanCalls(1, 20));
}

// A click on the greyed Disconnect while the scan runs does nothing, then or once the scan has
// connected.
void TestConnection::greyedDisconnectClickedDuringScan() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    KxRecorder::setInitResult(15, 0);
    KxRecorder::setDetectResult(15, 1);
    ScanGate gate(12);
    w.ButtonComOpen->click();
    QVERIFY(gate.waitUntilHeld());
    QVERIFY(!w.ButtonComClose->Enabled());
    // Both ways of clicking are tried, a mouse event sent to the widget and a call to click(); a
    // disabled button has to ignore each.
    QTest::mouseClick(w.ButtonComClose, Qt::LeftButton);
    w.ButtonComClose->click();
    gate.release();
    QVERIFY(scanEnded());
    // Gives a click that had been queued during the scan time to take effect. Without this wait a
    // late disconnect would come after the checks and go unseen.
    QTest::qWait(50);
    QVERIFY(w.IsConnected());
    QVERIFY(w.ButtonComClose->Enabled());
    QCOMPARE(KxRecorder::calls(), scanCalls(1, 15) << "detect");
}

// Closing the window during a scan stops the scan before its next port; the window then
// closes, and its close handler runs once and closes whatever the scan opened.
void TestConnection::closeDuringScanEndsIt_data() {
    QTest::addColumn<bool>("board");
    QTest::newRow("board on the port being tried") << true;
    QTest::newRow("no board") << false;
}

void TestConnection::closeDuringScanEndsIt() {
    QFETCH(bool, board);
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    w.show();
    // Port 10 opens in both rows; only the answer to detect differs.
    KxRecorder::setInitResult(10, 0);
    KxRecorder::setDetectResult(10, board ? 1 : 0);
    ScanGate gate(10);
    w.ButtonComOpen->click();
    QVERIFY(gate.waitUntilHeld());
    // The first close is refused because the scan thread is still at work. The window stays up
    // with its settings until the scan has ended, then closes without a second request.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QVERIFY(SettingsRegistry);
    gate.release();
    QTRY_VERIFY(!w.isVisible());
    // Both rows expect the same calls: port 10 is asked for a board and closed once, and port 11
    // is never reached.
    QStringList expected = scanCalls(1, 10) << "detect"
                                            << "exit";
    QCOMPARE(KxRecorder::calls(), expected);
    QVERIFY(!w.IsConnected());
    QVERIFY(!SettingsRegistry);
    QVERIFY(!progressWindowExists());
    QVERIFY(fx.messages.isEmpty());
}

// The progress text fits the window in every language: a long text wraps within the window's
// fixed size instead of being cut.
void TestConnection::progressTextFits_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("chs") << QStringLiteral("正在搜索舵机控制板，请稍候...");
    QTest::newRow("cht") << QStringLiteral("正在搜尋舵機控制板，請稍候...");
    QTest::newRow("eng") << QStringLiteral("Searching for the servo board, please wait...");
    QTest::newRow("much longer") << QStringLiteral(
        "Searching every serial port of this computer for the servo board, please wait a "
        "moment...");
}

void TestConnection::progressTextFits() {
    QFETCH(QString, message);
    // The owner is declared first, so the form is destroyed before it. In the other order the
    // owner would delete a child that lives on the stack.
    QWidget owner;
    TMessageForm form(&owner);
    form.SetMessage(message);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TLabel *label = form.LabelMessage;
    QCOMPARE(form.Client()->size(), QSize(344, 142));
    QCOMPARE(label->pos(), QPoint(19, 48));
    QCOMPARE(label->width(), 305);
    // bottom() is the last row inside the label, so with its top at 48 the label may be at most 94
    // pixels high.
    QVERIFY(label->geometry().bottom() < 142);
    QVERIFY(label->wordWrap());
    // Every line of the text within the label's width, all lines within its height.
    const QFontMetrics metrics(label->font());
    // The 10000 leaves the height open, so the result tells how much room the wrapped text needs
    // at the label's width.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, message);
    QVERIFY2(needed.width() <= label->width(), qPrintable(QString::number(needed.width())));
    QVERIFY2(needed.height() <= label->height(),
             qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(label->height())));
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
    // From here on the recorder plays a board that is gone. The runner is already going, so each
    // row also shows that the loss stops it.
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

    // The slider, the runner and the connection's own check may all meet the same loss, yet it is
    // reported once.
    QCOMPARE(fx.messageTexts(), QStringList{"Lost the board on COM3"});
    QVERIFY(w.ButtonComOpen->Enabled());
    QVERIFY(!w.ButtonComClose->Enabled());
    QVERIFY(!w.MainTimer->Enabled());
    QCOMPARE(KxRecorder::calls().count("exit"), 1);
    // Nothing may reach the library after the port has been closed.
    QCOMPARE(KxRecorder::calls().last(), QStringLiteral("exit"));
    // Disconnected now: nothing more is reported, and Connect works again.
    KxRecorder::setDeviceGone(false);
    // A slider moved while disconnected must not report the loss a second time. Port 3 is still
    // selected and still opens, so the click after it connects.
    w.TrackBar2->SetPosition(1100);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    QCOMPARE(fx.messages.size(), 1);
}

// A board that takes nothing for the stall limit is lost as an unplugged one is.
void TestConnection::stalledBoardIsLost() {
    RecordedWindowFixture fx;
    fx.writeTable(connectionTable);
    TMainForm &w = fx.start();
    KxRecorder::setInitResult(4, 0);
    w.ComboBoxPort->SetItemIndex(4);
    w.ButtonComOpen->click();
    w.TrackBar1->SetPosition(1000);
    KxRecorder::setStalling(true);
    // The wait is the stall limit plus 5 seconds of slack, so it follows the limit if that
    // changes.
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsConnected(), BoardConnection::defaultStallLimitMs + 5000);
    QCOMPARE(fx.messageTexts(), QStringList{"Lost the board on COM4"});
    QVERIFY(w.ButtonComOpen->Enabled());
    QVERIFY(!w.ButtonComClose->Enabled());
    // Only the last two calls are compared: what still waits is dropped first, then the port is
    // closed.
    QCOMPARE(KxRecorder::calls().mid(KxRecorder::calls().size() - 2),
             (QStringList{"drop", "exit"}));
}

// Supplies main() with an application object, which widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestConnection)
#include "test_connection.moc"
