// The recording stand-in that window tests link instead of the real library.
#include "KxRecorder.h"
#include "ScanLoop.h"
#include "kxlink.h"

#include <QTest>

class TestKxlinkRecorder : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() before every test function and every data row, so no script or open port
    // leaks from one row into the next.
    void init() { KxRecorder::reset(); }
    void notifyCallsTheRegisteredFunction();
    void defaultsFindNothing();
    void scriptedScan();
    void detectFollowsTheOpenPort_data();
    void detectFollowsTheOpenPort();
    void execRecordsTexts();
    void goneDeviceReportsIoErrorsWhileOpen();
    void resetForgetsEverything();
    void openByPath();
    void ticketsFollowTheScript();
    void heldTextsCountUntilReleased();
    void portPathsCandidatesAndStalls();
};

// With no script every init fails, so the scan tries ports 1 to 20, never gets as far as a detect
// or exit, and returns 0.
void TestKxlinkRecorder::defaultsFindNothing() {
    QCOMPARE(scanLikeTheProgram(9600), 0);
    QStringList expected;
    for (int port = 1; port <= 20; ++port)
        expected << QStringLiteral("init(%1,9600)").arg(port);
    // Compared before the direct detect call below, which would add its own entry to the log.
    QCOMPARE(KxRecorder::calls(), expected);
    QCOMPARE(kx_detect_device(), 0);
}

// A port that opens but does not answer must be closed before the scan goes on, hence the exit
// after the detect on port 2. Port 16 is scripted as a board too, so a scan running past 15 would
// show up in the log.
void TestKxlinkRecorder::scriptedScan() {
    KxRecorder::setInitResult(2, 0);  // opens, nobody answers
    KxRecorder::setInitResult(15, 0); // the board
    KxRecorder::setDetectResult(15, 1);
    KxRecorder::setInitResult(16, 0); // never reached
    KxRecorder::setDetectResult(16, 1);

    QCOMPARE(scanLikeTheProgram(9600), 15);
    QStringList expected{"init(1,9600)", "init(2,9600)", "detect", "exit"};
    for (int port = 3; port <= 15; ++port)
        expected << QStringLiteral("init(%1,9600)").arg(port);
    // No exit follows this detect: the port where the board answered stays open for the caller.
    expected << "detect";
    QCOMPARE(KxRecorder::calls(), expected);
}

void TestKxlinkRecorder::detectFollowsTheOpenPort_data() {
    QTest::addColumn<QStringList>("steps"); // "init N", "exit"
    QTest::addColumn<int>("detect");
    QTest::newRow("port 7 open") << QStringList{"init 7"} << 1;
    QTest::newRow("another port open") << QStringList{"init 8"} << 0;
    QTest::newRow("after exit") << QStringList{"init 7", "exit"} << 0;
    // A failed init also leaves the earlier port closed: 7 was open, init 9 gives -4, and detect
    // then finds 0.
    QTest::newRow("after a failed init") << QStringList{"init 7", "init 9"} << 0;
    QTest::newRow("reopened") << QStringList{"init 8", "init 7"} << 1;
    QTest::newRow("never opened") << QStringList{} << 0;
}

void TestKxlinkRecorder::detectFollowsTheOpenPort() {
    QFETCH(QStringList, steps);
    QFETCH(int, detect);
    // Only port 7 has a board; 8 opens with no detect result set, and 9 refuses with -4.
    KxRecorder::setInitResult(7, 0);
    KxRecorder::setDetectResult(7, 1);
    KxRecorder::setInitResult(8, 0);
    KxRecorder::setInitResult(9, -4);
    for (const QString &step : steps) {
        if (step == QLatin1String("exit"))
            kx_exit();
        else
            kx_init(int16_t(step.section(QLatin1Char(' '), 1).toInt()), 9600);
    }
    QCOMPARE(kx_detect_device(), detect);
    // The scripted code comes back unchanged, not folded into a general failure.
    QCOMPARE(kx_init(9, 9600), -4);
}

// A null text is logged as <null>, apart from the empty text's exec(). The %1 must survive as
// typed, so a sent text may not be treated as a format pattern, and the three UTF-8 bytes must
// decode to one character.
void TestKxlinkRecorder::execRecordsTexts() {
    kx_exec("#03P1500!");
    kx_exec("");
    kx_exec(nullptr);
    kx_exec("%1 \xe4\xbd\xa0");
    kx_init(-1, 9600);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(KxRecorder::calls(),
             (QStringList{"exec(#03P1500!)", "exec()", "exec(<null>)",
                          QStringLiteral("exec(%1 \u4f60)"), "init(-1,9600)"}));
}

void TestKxlinkRecorder::goneDeviceReportsIoErrorsWhileOpen() {
    KxRecorder::setInitResult(3, 0);
    KxRecorder::setDetectResult(3, 1);
    KxRecorder::setDeviceGone(true);
    QCOMPARE(kx_exec("#00P1500!"), int(KX_OK)); // nothing open: nothing to lose
    kx_init(3, 9600);
    QCOMPARE(kx_exec("#00P1500!"), int(KX_ERR_IO));
    // kx_pending() reports the loss too but leaves no entry in the log compared below.
    QCOMPARE(kx_pending(), int(KX_ERR_IO));
    QCOMPARE(kx_detect_device(), int(KX_ERR_IO));
    kx_exit();
    // Once the port is closed the gone device no longer matters, though the flag is still set.
    QCOMPARE(kx_pending(), 0);
    QCOMPARE(KxRecorder::calls(),
             (QStringList{"exec(#00P1500!)", "init(3,9600)", "exec(#00P1500!)", "detect", "exit"}));
}

void TestKxlinkRecorder::resetForgetsEverything() {
    KxRecorder::setInitResult(3, 0);
    KxRecorder::setDetectResult(3, 1);
    kx_init(3, 9600);
    KxRecorder::reset();
    QVERIFY(KxRecorder::calls().isEmpty());
    QCOMPARE(kx_detect_device(), 0);
    // The earlier result of 0 for port 3 is forgotten, so the open fails again.
    QVERIFY(kx_init(3, 9600) != 0);
}

void TestKxlinkRecorder::openByPath() {
    KxRecorder::setOpenResult(QStringLiteral("/tmp/board"), 0);
    // A board opened by path takes its detect result from port 0.
    KxRecorder::setDetectResult(0, 1);
    QCOMPARE(kx_open("/tmp/other", 9600), int(KX_ERR_NOT_FOUND));
    QCOMPARE(kx_detect_device(), 0);
    QCOMPARE(kx_open(nullptr, 9600), int(KX_ERR_ARG));
    QCOMPARE(kx_open("/tmp/board", 9600), 0);
    QCOMPARE(kx_detect_device(), 1);
    QCOMPARE(kx_stalled_ms(), 0);
    kx_exit();
    QCOMPARE(kx_detect_device(), 0);
    QCOMPARE(KxRecorder::calls(),
             (QStringList{"open(/tmp/other,9600)", "detect", "open(<null>,9600)",
                          "open(/tmp/board,9600)", "detect", "exit", "detect"}));
}

// Tickets count up from 1 and are used up even when the caller passes no place to store one, so
// the third text gets 3. A ticket counts as waiting only when the script says so, and a drop ends
// that.
void TestKxlinkRecorder::ticketsFollowTheScript() {
    QCOMPARE(kx_queued(1), int(KX_ERR_NOT_OPEN));
    KxRecorder::setInitResult(3, 0);
    kx_init(3, 9600);
    uint32_t first = 0, second = 0;
    QCOMPARE(kx_queue("#00P1500!", &first), int(KX_OK));
    QCOMPARE(kx_queue("hello", &second), int(KX_OK));
    QCOMPARE(kx_queue("#01P1500!", nullptr), int(KX_OK));
    QCOMPARE(first, 1u);
    QCOMPARE(second, 2u);
    QCOMPARE(KxRecorder::lastTicket(), 3u);
    QCOMPARE(kx_queued(second), 0);
    KxRecorder::setTicketWaiting(second, true);
    QCOMPARE(kx_queued(first), 0);
    QCOMPARE(kx_queued(second), 1);
    kx_drop();
    QCOMPARE(kx_queued(second), 0);
    KxRecorder::setDeviceGone(true);
    QCOMPARE(kx_queued(second), int(KX_ERR_IO));
    // kx_queue() is logged as exec, the same as kx_exec(), while kx_queued() is not logged.
    QCOMPARE(KxRecorder::calls(), (QStringList{"init(3,9600)", "exec(#00P1500!)", "exec(hello)",
                                               "exec(#01P1500!)", "drop"}));
}

// A held text counts in kx_pending() until it is released (it left) or dropped, as the library's
// queue does: a governor that reads a queue that only grows thinks every text leaves later.
void TestKxlinkRecorder::heldTextsCountUntilReleased() {
    KxRecorder::setInitResult(3, 0);
    kx_init(3, 9600);
    KxRecorder::setHolding(true);
    uint32_t first = 0, second = 0;
    kx_queue("#00P1500!", &first);
    kx_queue("#01P1500!#02P1500!", &second);
    // 9 bytes for the first text and 18 for the second, which holds two commands.
    QCOMPARE(kx_pending(), 27);
    KxRecorder::setTicketWaiting(first, false);
    QCOMPARE(kx_pending(), 18);
    KxRecorder::setTicketWaiting(first, false); // told twice, counted once
    QCOMPARE(kx_pending(), 18);
    kx_drop();
    QCOMPARE(kx_pending(), 0);
    kx_queue("#03P1500!", &first);
    // The drop already took this text's 18 bytes out, so releasing it now must not subtract them
    // again from the 9 of the new text.
    KxRecorder::setTicketWaiting(second, false); // dropped already
    QCOMPARE(kx_pending(), 9);
}

void TestKxlinkRecorder::portPathsCandidatesAndStalls() {
    KxRecorder::setPortPath(3, QStringLiteral("/dev/ttyUSB2"));
    KxRecorder::setScanCandidate(9, false);
    KxRecorder::setStalledMs(3500);
    KxRecorder::setLastError(QStringLiteral("/dev/ttyS0 is skipped: the system console"));
    QCOMPARE(QString::fromUtf8(kx_port_path(3)), QStringLiteral("/dev/ttyUSB2"));
    QCOMPARE(QString::fromUtf8(kx_port_path(4)), QString());
    // A port counts as a scan candidate unless the script rules it out.
    QCOMPARE(kx_scan_candidate(8), 1);
    QCOMPARE(kx_scan_candidate(9), 0);
    QCOMPARE(QString::fromUtf8(kx_last_error()),
             QStringLiteral("/dev/ttyS0 is skipped: the system console"));
    QCOMPARE(kx_stalled_ms(), 0); // nothing open
    KxRecorder::setInitResult(1, 0);
    kx_init(1, 9600);
    QCOMPARE(kx_stalled_ms(), 3500);
    // Only the candidate questions and the init are logged; asking for the path, last error or
    // stall time leaves no entry.
    QCOMPARE(KxRecorder::calls(), (QStringList{"candidate(8)", "candidate(9)", "init(1,9600)"}));
}

// The stand-in keeps the registered function (unrecorded) and calls it when told to; a refused
// text's ticket is written 0.
void TestKxlinkRecorder::notifyCallsTheRegisteredFunction() {
    // With nothing registered there is nobody to call, which the false result tells the test.
    QVERIFY(!KxRecorder::notifyLeft(1));
    QStringList heard;
    // It captures nothing, so it converts to a plain function pointer; the list to fill travels
    // through context instead.
    const kx_notify_fn notify = [](void *context, int32_t event, uint32_t ticket) {
        *static_cast<QStringList *>(context)
            << QStringLiteral("%1:%2").arg(event == KX_EVENT_LEFT ? "left" : "ready").arg(ticket);
    };
    QCOMPARE(kx_set_notify(notify, &heard), KX_OK);
    QVERIFY(KxRecorder::notifyRegistered());
    QVERIFY(KxRecorder::notifyLeft(4));
    QVERIFY(KxRecorder::notifyReady());
    QCOMPARE(heard, (QStringList{"left:4", "ready:0"}));
    QCOMPARE(KxRecorder::calls(), QStringList());
    // Registering null takes the function away again, so the next notify returns false.
    QCOMPARE(kx_set_notify(nullptr, nullptr), KX_OK);
    QVERIFY(!KxRecorder::notifyReady());

    // Starts at 9 so that the 0 below proves the refused call wrote to it.
    uint32_t ticket = 9;
    kx_queue(nullptr, &ticket);
    QCOMPARE(ticket, 0u);
}
QTEST_GUILESS_MAIN(TestKxlinkRecorder)
#include "test_kxlink_recorder.moc"
