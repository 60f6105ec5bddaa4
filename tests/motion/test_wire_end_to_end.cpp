// The engine, the real device library and the virtual board: Stop with a text waiting, then the
// next command, judged from what the board received.
#include "BoardLogCheck.h"
#include "KxSimProcess.h"
#include "MotionEngine.h"
#include "ServoCommand.h"

#include <QSignalSpy>
#include <QTest>

class TestWireEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void stopWithATextWaitingKeepsThePosition();
};

// Channel 3 at speed 500 ramps 1000 -> 2000; Stop comes while a long text waits for the wire
// (dropped). The position that left stays known: the next command ramps from there (before, it
// jumped back at once), and the governor cuts nothing.
void TestWireEndToEnd::stopWithATextWaitingKeepsThePosition() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600", "--timestamps"}), qPrintable(board.errorText()));
    MotionEngine engine;
    engine.channels().setLimits(3, ChannelLimits{1000, 2000, 1500});
    engine.channels().setMotion(3, ChannelMotion{500, 0});
    QVERIFY(engine.connection().openPath(board.ptyPath(), 9600));

    engine.moveChannel(3, 1000); // the first command after connecting, as it is
    QTRY_VERIFY_WITH_TIMEOUT(!loggedPositions(board.logLines(), 3).isEmpty(), 5000);
    engine.moveChannel(3, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(loggedPositions(board.logLines(), 3).last().position >= 1050, 10000);
    // Half a second of wire for a channel with nothing set up: it waits when Stop comes.
    QString waiting;
    for (int i = 0; i < 50; ++i)
        waiting += servoCommand(5, 1000 + i);
    engine.sendTyped(waiting);
    engine.stopAll();
    QVERIFY(!engine.ramping());

    engine.moveChannel(3, 1000);
    QVERIFY(engine.ramping());
    QTRY_VERIFY_WITH_TIMEOUT(loggedPositions(board.logLines(), 3).last().position < 1040, 10000);
    engine.stopAll();
    const QList<LoggedPosition> positions = loggedPositions(board.logLines(), 3);
    const QString breach = limitBreach(positions, BoardLimits{500, 0});
    QVERIFY2(breach.isEmpty(), qPrintable(breach));
    QCOMPARE(engine.governorCuts(), quint64(0));
}

QTEST_GUILESS_MAIN(TestWireEndToEnd)
#include "test_wire_end_to_end.moc"
