// The runner's lines sent ahead from the engine's thread: while the window's thread handles no
// event the lines keep going out in order at their ticks; the window then counts each of them
// once (highlight, next line); a line that may not go ahead waits for its tick; and every
// reason to drop the lines ahead sends nothing more of them once the call returns.
#include "AbsoluteTimer.h"
#include "EngineStandIns.h"
#include "KxRecorder.h"
#include "MotionEngine.h"

#include <QDeadlineTimer>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {

constexpr int64_t nsPerMs = 1000000;

// The ticker gives no tick of its own: the test gives them, and says when the next is due.
struct Rig : ConnectedEngine {
    // Line 0 goes out from the test's tick; the lines after it are due every `intervalMs` from
    // `firstDueMs` on.
    void run(const QStringList &lines, int intervalMs, int firstDueMs) {
        view.lines = lines;
        ticker.ms = intervalMs;
        ticker.due = AbsoluteTimer::steadyNow() + firstDueMs * nsPerMs;
        engine.runner().start();
        engine.runner().tick();
    }
    int64_t lastDue() const {
        return *ticker.due + int64_t(view.lines.size()) * ticker.ms * nsPerMs;
    }
};

// The window's thread busy without handling an event until the library was given `count`
// texts (or the generous timeout passed).
bool blockUntilSent(qsizetype count) {
    QDeadlineTimer timeout(20000);
    while (sent().size() < count) {
        if (timeout.hasExpired())
            return false;
        // Sleeps, not spins: the engine's thread needs the core and the recorder's lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The first `count` lines a run of `lines` sends, in order.
QStringList played(const QStringList &lines, bool loop, qsizetype count) {
    QStringList texts;
    for (qsizetype k = 0; k < count && (loop || k < lines.size()); ++k)
        texts << lines.at(k % lines.size());
    return texts;
}

} // namespace

class TestRunAhead : public QObject {
    Q_OBJECT
private slots:
    void linesGoOnWhileTheWindowIsBlocked_data();
    void linesGoOnWhileTheWindowIsBlocked();
    void lineThatMayNotGoAheadWaitsForItsTick_data();
    void lineThatMayNotGoAheadWaitsForItsTick();
    void dropSendsNothingMore_data();
    void dropSendsNothingMore();
    void lateTickSendsNothingEarly();
    void lateTickBeforeALineThatMayNotGoAhead();
    void refusedLineEndsTheLinesAhead();
};

void TestRunAhead::linesGoOnWhileTheWindowIsBlocked_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("loop");
    QTest::newRow("in order to the end")
        << QStringList{"#00P1000!", "#01P1100!", "#02P1200!", "#04P1300!", "#05P1400!"} << false;
    QTest::newRow("loop wraps to the first line")
        << QStringList{"#00P1000!", "#01P1100!", "#02P1200!"} << true;
}

void TestRunAhead::linesGoOnWhileTheWindowIsBlocked() {
    QFETCH(QStringList, lines);
    QFETCH(bool, loop);
    Rig rig;
    rig.loop = loop;
    rig.run(lines, 20, 20);
    QCOMPARE(sent().value(0), lines.first());
    // Three more lines go out while the window's thread counts none of them.
    QVERIFY(blockUntilSent(4));
    QCOMPARE(rig.nextLine, 1);
    QCOMPARE(sent().mid(0, 4), played(lines, loop, 4));

    if (!loop) {
        // The window catches up: the last line highlighted, the next line the first again, and
        // the run ends at the last line's tick.
        QTRY_COMPARE(rig.view.highlighted, int(lines.size()) - 1);
        QCOMPARE(rig.nextLine, 0);
        rig.engine.runner().tick();
        QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::Idle);
        QCOMPARE(rig.view.endings, 1);
        QCOMPARE(sent(), lines);
        return;
    }
    QTRY_VERIFY(sent().size() >= 8);
    rig.engine.stopAll();
    // Every line that went out counts, once: the next line follows the last one sent.
    const QStringList out = sent();
    QCOMPARE(out, played(lines, loop, out.size()));
    QCOMPARE(rig.nextLine, int(out.size() % lines.size()));
    QCOMPARE(rig.view.highlighted, int((out.size() - 1) % lines.size()));
}

// Line 2 may not go out as it stands (changed by the limits, timed, looking timed, refused):
// the engine's thread stops before it, and the tick sends it (or skips it) the window's way.
void TestRunAhead::lineThatMayNotGoAheadWaitsForItsTick_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("tickSends");
    QTest::newRow("clamped") << "#03P2500!"
                             << "#03P2000!";
    QTest::newRow("timed") << "#04P1200!T100"
                           << "#04P";
    QTest::newRow("looks timed") << "#04P1200!T0800"
                                 << "#04P1200!T0800";
    QTest::newRow("refused: limits unknown") << "#06P1200!"
                                             << "#05P1500!";
}

void TestRunAhead::lineThatMayNotGoAheadWaitsForItsTick() {
    QFETCH(QString, line);
    QFETCH(QString, tickSends);
    Rig rig;
    rig.engine.setLimitsUnknown({6});
    const QStringList lines{"#00P1000!", "#01P1100!", line, "#05P1500!"};
    rig.run(lines, 20, 20);
    QTRY_COMPARE(sent(), lines.mid(0, 2));
    // Long past line 2's due time: nothing after line 1 went ahead.
    QTRY_VERIFY(AbsoluteTimer::steadyNow() > rig.lastDue() + 100 * nsPerMs);
    QCOMPARE(sent(), lines.mid(0, 2));
    QCOMPARE(rig.nextLine, 2);
    // The tick comes as a timer's does: the next one is due an interval on.
    rig.ticker.due = AbsoluteTimer::steadyNow() + 20 * nsPerMs;
    rig.engine.runner().tick();
    QTRY_VERIFY(sent().size() >= 3);
    QVERIFY2(sent().at(2).startsWith(tickSends), qPrintable(sent().join(QLatin1Char(' '))));
}

// Lines 1 and 2 went out from the engine's thread, the rest are still to go when the lines ahead
// are dropped: nothing more goes out, the two that went count, and a run that goes on sends its
// next line at the next tick.
void TestRunAhead::dropSendsNothingMore_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("runs");
    QTest::newRow("list changed") << "list" << true;
    QTest::newRow("set-up changed") << "setup" << true;
    QTest::newRow("interval changed") << "interval" << true;
    QTest::newRow("Stop, another file opened (stopAll)") << "stop" << false;
    QTest::newRow("window closed (stopMotion)") << "close" << false;
    QTest::newRow("Disconnect") << "disconnect" << false;
    QTest::newRow("board lost") << "lost" << false;
}

void TestRunAhead::dropSendsNothingMore() {
    QFETCH(QString, reason);
    QFETCH(bool, runs);
    Rig rig;
    QStringList lines;
    for (int k = 0; k < 10; ++k)
        lines << servoCommand(k, 1000 + 10 * k);
    rig.run(lines, 40, 10);
    QVERIFY(blockUntilSent(3));
    if (reason == QLatin1String("list"))
        rig.engine.runner().listChanged();
    else if (reason == QLatin1String("setup"))
        rig.engine.setupChanged();
    else if (reason == QLatin1String("interval"))
        rig.engine.intervalChanged();
    else if (reason == QLatin1String("stop"))
        rig.engine.stopAll();
    else if (reason == QLatin1String("close"))
        rig.engine.stopMotion();
    else if (reason == QLatin1String("disconnect"))
        rig.engine.connection().close();
    else if (reason == QLatin1String("lost")) {
        KxRecorder::setDeviceGone(true);
        rig.engine.connection().checkDevice();
    }
    const QStringList out = sent();
    QVERIFY(out.size() >= 3);
    QCOMPARE(out, lines.mid(0, out.size()));
    QCOMPARE(rig.nextLine, int(out.size()));
    QCOMPARE(rig.engine.runnerState() != SequenceRunner::State::Idle, runs);
    // Long past the time of the run's last line: nothing more went out.
    QTRY_VERIFY_WITH_TIMEOUT(AbsoluteTimer::steadyNow() > rig.lastDue() + 100 * nsPerMs, 5000);
    QCOMPARE(sent(), out);
    if (!runs)
        return;
    rig.engine.runner().tick();
    QCOMPARE(sent().value(out.size()), lines.at(out.size()));
}

// The window's tick comes late, after lines 1 and 2 went from the engine's thread, and the
// timer gives the next tick right after it (as a late timer does): neither sends line 3 before
// its time, and it goes once.
void TestRunAhead::lateTickSendsNothingEarly() {
    Rig rig;
    const QStringList lines{"#00P1000!", "#01P1100!", "#02P1200!", "#04P1300!", "#05P1400!"};
    rig.run(lines, 100, 10);
    const int64_t lineThreeDue = *rig.ticker.due + 2 * 100 * nsPerMs;
    QVERIFY(blockUntilSent(3));
    rig.engine.runner().tick();
    rig.engine.runner().tick();
    if (AbsoluteTimer::steadyNow() < lineThreeDue)
        QCOMPARE(sent(), lines.mid(0, 3));
    // Line 4 may follow line 3 while this waits: each in order, once.
    QTRY_VERIFY(sent().size() >= 4);
    QCOMPARE(sent().mid(0, 4), lines.mid(0, 4));
    QTRY_VERIFY(rig.nextLine >= 4);
    const QStringList out = sent();
    QCOMPARE(out, lines.mid(0, out.size()));
}

// The window's tick comes after the time of a line that may not go ahead (clamped) while the
// timer's next tick is due already: that tick sends it, and the line after it keeps its time
// instead of following an interval early.
void TestRunAhead::lateTickBeforeALineThatMayNotGoAhead() {
    Rig rig;
    const QStringList lines{"#00P1000!", "#01P1100!", "#03P2500!", "#05P1500!"};
    rig.run(lines, 40, 10);
    const int64_t clampedDue = *rig.ticker.due + 40 * nsPerMs;
    const int64_t lastDue = clampedDue + 40 * nsPerMs;
    QVERIFY(blockUntilSent(2));
    while (AbsoluteTimer::steadyNow() < clampedDue + 5 * nsPerMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The late tick (line 1's) finds the clamped line's tick due already: it sends nothing.
    rig.ticker.due = clampedDue;
    rig.engine.runner().tick();
    QCOMPARE(sent().size(), 2);
    // The clamped line's own tick sends it.
    rig.ticker.due = lastDue;
    rig.engine.runner().tick();
    QCOMPARE(sent().value(2), QStringLiteral("#03P2000!"));
    if (AbsoluteTimer::steadyNow() < lastDue)
        QCOMPARE(sent().size(), 3);
}

// The library refuses a line sent ahead (its queue full): nothing more goes from the engine's
// thread, the refused line counts as the window's own refused line would, and the next tick
// sends the next line itself.
void TestRunAhead::refusedLineEndsTheLinesAhead() {
    Rig rig;
    const QStringList lines{"#00P1000!", "#01P1100!", "#02P1200!", "#04P1300!", "#05P1400!"};
    rig.run(lines, 20, 20);
    QVERIFY(blockUntilSent(2));
    KxRecorder::setQueueFull(true);
    QVERIFY(blockUntilSent(3));
    QTRY_COMPARE(rig.nextLine, 3);
    QTRY_VERIFY(AbsoluteTimer::steadyNow() > rig.lastDue() + 100 * nsPerMs);
    QCOMPARE(sent(), lines.mid(0, 3));
    KxRecorder::setQueueFull(false);
    rig.ticker.due = AbsoluteTimer::steadyNow() + 20 * nsPerMs;
    rig.engine.runner().tick();
    QCOMPARE(sent(), lines.mid(0, 4));
}

QTEST_GUILESS_MAIN(TestRunAhead)
#include "test_run_ahead.moc"
