// The recording stand-in that window tests link instead of the real library.
#include "KxRecorder.h"
#include "ScanLoop.h"
#include "kxlink.h"

#include <QTest>

class TestKxlinkRecorder : public QObject {
    Q_OBJECT

private slots:
    void init() { KxRecorder::reset(); }
    void defaultsFindNothing();
    void scriptedScan();
    void detectFollowsTheOpenPort_data();
    void detectFollowsTheOpenPort();
    void execRecordsTexts();
    void goneDeviceReportsIoErrorsWhileOpen();
    void resetForgetsEverything();
};

void TestKxlinkRecorder::defaultsFindNothing() {
    QCOMPARE(scanLikeTheProgram(9600), 0);
    QStringList expected;
    for (int port = 1; port <= 20; ++port)
        expected << QStringLiteral("init(%1,9600)").arg(port);
    QCOMPARE(KxRecorder::calls(), expected);
    QCOMPARE(kx_detect_device(), 0);
}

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
    expected << "detect";
    QCOMPARE(KxRecorder::calls(), expected);
}

void TestKxlinkRecorder::detectFollowsTheOpenPort_data() {
    QTest::addColumn<QStringList>("steps"); // "init N", "exit"
    QTest::addColumn<int>("detect");
    QTest::newRow("port 7 open") << QStringList{"init 7"} << 1;
    QTest::newRow("another port open") << QStringList{"init 8"} << 0;
    QTest::newRow("after exit") << QStringList{"init 7", "exit"} << 0;
    QTest::newRow("after a failed init") << QStringList{"init 7", "init 9"} << 0;
    QTest::newRow("reopened") << QStringList{"init 8", "init 7"} << 1;
    QTest::newRow("never opened") << QStringList{} << 0;
}

void TestKxlinkRecorder::detectFollowsTheOpenPort() {
    QFETCH(QStringList, steps);
    QFETCH(int, detect);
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
    QCOMPARE(kx_init(9, 9600), -4);
}

void TestKxlinkRecorder::execRecordsTexts() {
    kx_exec("#03P1500!");
    kx_exec("");
    kx_exec(nullptr);
    kx_exec("%1 \xe4\xbd\xa0");
    kx_init(-1, 9600);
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
    QCOMPARE(kx_pending(), int(KX_ERR_IO));
    QCOMPARE(kx_detect_device(), int(KX_ERR_IO));
    kx_exit();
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
    QVERIFY(kx_init(3, 9600) != 0);
}

QTEST_GUILESS_MAIN(TestKxlinkRecorder)
#include "test_kxlink_recorder.moc"
