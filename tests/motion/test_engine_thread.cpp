// The engine against its own thread: a list line sent ahead at its tick from the engine's
// thread goes out only while nothing it was checked against can change (a changed set-up, a
// frame the user left open, a limited channel's position becoming known); and a user's position
// for a channel the runner's timed move drives ends the run, so the two never alternate.
#include "AbsoluteTimer.h"
#include "EngineStandIns.h"
#include "KxRecorder.h"
#include "MotionEngine.h"
#include "ServoCommand.h"

#include <QtTest>

namespace {

constexpr int64_t nsPerMs = 1000000;

struct Rig : ConnectedEngine {
    void run(const QStringList &lines) {
        view.lines = lines;
        engine.runner().start();
    }
    void tick() { engine.runner().tick(); }
};

} // namespace

class TestEngineThread : public QObject {
    Q_OBJECT
private slots:
    void lineAheadFollowsWhatChanged_data();
    void lineAheadFollowsWhatChanged();
    void userPositionEndsTheMove_data();
    void userPositionEndsTheMove();
    void moveKeepsToANewSetUp();
};

// change: what happens between the line being prepared and its time. forbidden: a text that
// must never reach the library; last: channel 3's final position (-1: none sent); fewest: the
// fewest positions channel 3 gets (a ramp's in-betweens, not a jump). "none" shows the rig
// does send a line ahead (else the other rows would pass for nothing).
void TestEngineThread::lineAheadFollowsWhatChanged_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("forbidden");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("fewest");
    QTest::newRow("nothing changes: sent ahead") << "#04P1600!"
                                                 << "none"
                                                 << "" << -1 << 0;
    QTest::newRow("set-up narrowed") << "#03P1900!"
                                     << "setup"
                                     << "#03P1900!" << 1800 << 1;
    QTest::newRow("speed set up meanwhile") << "#03P1900!"
                                            << "speed"
                                            << "" << 1900 << 3;
    QTest::newRow("frame left open") << "400!#04P1500!"
                                     << "frame"
                                     << "400!#04P1500!" << -1 << 0;
    QTest::newRow("limited channel becomes known") << "#03P2000!"
                                                   << "known"
                                                   << "" << 2000 << 3;
}

void TestEngineThread::lineAheadFollowsWhatChanged() {
    QFETCH(QString, line);
    QFETCH(QString, change);
    QFETCH(QString, forbidden);
    QFETCH(int, last);
    QFETCH(int, fewest);
    Rig rig;
    if (change == QLatin1String("known"))
        rig.engine.channels().setMotion(3, ChannelMotion{10000, 0});
    const int64_t due = AbsoluteTimer::steadyNow() + 150 * nsPerMs;
    rig.ticker.due = due;
    rig.run({QStringLiteral("#05P1500!"), line});
    rig.tick();
    if (change == QLatin1String("setup")) {
        rig.engine.channels().setLimits(3, ChannelLimits{1000, 1800, 1500});
        rig.engine.setupChanged();
    } else if (change == QLatin1String("speed")) {
        // Known from here on, so the new speed ramps it.
        rig.engine.moveChannel(3, 1000);
        rig.engine.channels().setMotion(3, ChannelMotion{10000, 0});
        rig.engine.setupChanged();
    } else if (change == QLatin1String("frame")) {
        rig.engine.sendTyped(QStringLiteral("#03P2"));
    } else if (change == QLatin1String("known")) {
        rig.engine.moveChannel(3, 1000);
    }
    if (change == QLatin1String("none")) {
        QTRY_VERIFY(sent().contains(line));
        return;
    }
    // Well past the time the line was prepared for: the engine's thread had its chance.
    QTRY_VERIFY(AbsoluteTimer::steadyNow() > due + 100 * nsPerMs);
    QVERIFY(!sent().contains(line));
    rig.tick();
    if (last >= 0)
        QTRY_COMPARE(positionsOf(3).value(positionsOf(3).size() - 1, -1), last);
    if (!forbidden.isEmpty())
        QVERIFY2(!sent().contains(forbidden), qPrintable(sent().join(QLatin1Char(' '))));
    QVERIFY2(positionsOf(3).size() >= fewest, qPrintable(sent().join(QLatin1Char(' '))));
}

// how: what the user does while "#03P2000!T800" plays (from 1000): a slider, a typed text or a
// pose naming channel 3 ends the run as Stop would; one naming another channel leaves it. speed:
// channel 3's, so the user's ramp starts from the last step that really went out.
void TestEngineThread::userPositionEndsTheMove_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("ends");
    QTest::newRow("slider") << "slider" << 3 << 0 << true;
    QTest::newRow("typed") << "typed" << 3 << 0 << true;
    QTest::newRow("pose") << "pose" << 3 << 0 << true;
    QTest::newRow("slider, ramped channel") << "slider" << 3 << 5000 << true;
    QTest::newRow("slider, another channel") << "slider" << 4 << 0 << false;
}

void TestEngineThread::userPositionEndsTheMove() {
    QFETCH(QString, how);
    QFETCH(int, channel);
    QFETCH(int, speed);
    QFETCH(bool, ends);
    Rig rig;
    rig.engine.setStartFromModel(true);
    rig.engine.moveChannel(3, 1000);
    rig.engine.channels().setMotion(3, ChannelMotion{speed, 0});
    rig.run({QStringLiteral("#03P2000!T800"), QStringLiteral("#05P1500!")});
    rig.tick();
    QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::InMove);
    QTRY_VERIFY(positionsOf(3).size() >= 4);
    const int target = 1200;
    if (how == QLatin1String("slider"))
        rig.engine.moveChannel(channel, target);
    else if (how == QLatin1String("typed"))
        rig.engine.sendTyped(servoCommand(channel, target));
    else
        rig.engine.sendPositions({{channel, target}});
    QCOMPARE(rig.engine.runnerState() == SequenceRunner::State::Idle, ends);
    QCOMPARE(rig.view.endings, ends ? 1 : 0);
    if (!ends) {
        QTRY_COMPARE(positionsOf(3).constLast(), 2000);
        return;
    }
    // Where the move's last step that went out left the channel.
    const int lastStep = rig.engine.channels().position(3);
    const qsizetype stepsOut = positionsOf(3).size();
    QTRY_COMPARE(positionsOf(3).constLast(), target);
    // Long past the move's end: nothing of it went out after the user's position.
    const int64_t moveEnd = AbsoluteTimer::steadyNow() + 900 * nsPerMs;
    QTRY_VERIFY_WITH_TIMEOUT(AbsoluteTimer::steadyNow() > moveEnd, 5000);
    QCOMPARE(positionsOf(3).constLast(), target);
    const QList<int> after = positionsOf(3).mid(stepsOut);
    for (const int position : after)
        QVERIFY2(position >= std::min(lastStep, target) && position <= std::max(lastStep, target),
                 qPrintable(QString::number(position)));
}

// Channel set-up applied while a timed move plays: its steps from then on keep to the new limits.
void TestEngineThread::moveKeepsToANewSetUp() {
    Rig rig;
    rig.engine.setStartFromModel(true);
    rig.engine.moveChannel(3, 1000);
    rig.run({QStringLiteral("#03P2000!T800"), QStringLiteral("#05P1500!")});
    rig.tick();
    QTRY_VERIFY(positionsOf(3).size() >= 3);
    rig.engine.channels().setLimits(3, ChannelLimits{1000, 1500, 1500});
    rig.engine.setupChanged();
    const qsizetype before = positionsOf(3).size();
    // The move's end sends the list's last line.
    QTRY_VERIFY(sent().contains(QStringLiteral("#05P1500!")));
    const QList<int> after = positionsOf(3).mid(before);
    QCOMPARE(after.constLast(), 1500);
    for (const int position : after)
        QVERIFY2(position <= 1500, qPrintable(QString::number(position)));
}

QTEST_GUILESS_MAIN(TestEngineThread)
#include "test_engine_thread.moc"
