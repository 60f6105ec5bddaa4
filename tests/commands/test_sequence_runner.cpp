// The runner over a scripted list: what a tick sends, where it goes next, when it stops, how it
// waits for its own line on the wire, and the absolute schedule of its ticks.
#include "SequenceRunner.h"

#include "Exception.h"

#include <QtTest>

#include <QSet>

#include <functional>

namespace {

// A list and a log of the calls the tick makes. A call named in failOn throws on its
// failOnCall-th use; afterShow runs between showing and sending (the list may change there).
// The library's queue is modelled as the set of tickets still waiting in it.
class FakeHost : public RunnerHost {
public:
    QStringList lines;
    QStringList log;
    bool ended = false;
    QString failOn;
    int failOnCall = 1;
    std::function<void(FakeHost &)> afterShow;
    QSet<LineTicket> queued;
    LineTicket lastTicket = 0;

    // A text that is not the runner's (a slider command, a typed text) joins the queue.
    LineTicket otherText() {
        queued.insert(++lastTicket);
        return lastTicket;
    }

    bool lineWaiting(LineTicket ticket) override {
        called("waiting");
        return queued.contains(ticket);
    }
    int lineCount() override {
        called("lineCount");
        return int(lines.size());
    }
    QString lineText(int k) override {
        called(QStringLiteral("lineText %1").arg(k));
        return k >= 0 && k < lines.size() ? lines[k] : QString();
    }
    void focusList() override { called("focus"); }
    void highlightLine(int k) override { called(QStringLiteral("highlight %1").arg(k)); }
    void showCommand(const QString &command) override {
        called("show " + command);
        if (afterShow)
            afterShow(*this);
    }
    LineTicket send(const QString &command) override {
        called("send " + command);
        queued.insert(++lastTicket);
        return lastTicket;
    }
    void runnerEnded() override {
        called("ended");
        ended = true;
    }

    QStringList entries(const QString &prefix) const {
        QStringList result;
        for (const QString &entry : log) {
            if (entry.startsWith(prefix))
                result << entry.mid(prefix.size());
        }
        return result;
    }

private:
    void called(const QString &entry) {
        log << entry;
        const QString name = entry.section(QLatin1Char(' '), 0, 0);
        if (name == failOn && --failOnCall == 0)
            throw Exception("host failed in " + name);
    }
};

// A ticker driven by the test: ticks are the test's calls of SequenceRunner::tick().
class ManualTicker : public RunTicker {
public:
    bool on = false;
    int ms = 500;
    bool holding = false;
    bool enabled() const override { return on; }
    void setEnabled(bool enabled) override { on = enabled; }
    int interval() const override { return ms; }
    void setInterval(int value) override { ms = value; }
    bool held() const override { return holding; }
};

constexpr int64_t ms = 1000000; // nanoseconds

} // namespace

class TestSequenceRunner : public QObject {
    Q_OBJECT
private slots:
    // Ticks come while the timer runs: up to `ticks` of them, none after the tick that stops it.
    void ticks_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("endIndex");
        QTest::addColumn<bool>("stopped");
        const QStringList three{"#00P0500!", "#01P0600!", "#02P0700!"};
        QTest::newRow("empty list sends nothing and keeps running")
            << QStringList() << 0 << false << 3 << QStringList() << 0 << false;
        QTest::newRow("empty list keeps the index")
            << QStringList() << 4 << false << 2 << QStringList() << 4 << false;
        QTest::newRow("once: every line, then stop at 0")
            << three << 0 << false << 10 << three << 0 << true;
        QTest::newRow("looping: line 0 follows the last")
            << three << 0 << true << 7
            << QStringList{three[0], three[1], three[2], three[0], three[1], three[2], three[0]}
            << 1 << false;
        QTest::newRow("one line, once")
            << QStringList{"#05P1500!"} << 0 << false << 5 << QStringList{"#05P1500!"} << 0 << true;
        QTest::newRow("one line, looping")
            << QStringList{"#05P1500!"} << 0 << true << 3
            << QStringList{"#05P1500!", "#05P1500!", "#05P1500!"} << 0 << false;
        QTest::newRow("started again after line 3: line 4 first")
            << QStringList{"L0", "L1", "L2", "L3", "L4", "L5"} << 4 << false << 1
            << QStringList{"L4"} << 5 << false;
        QTest::newRow("list shrunk under the runner, once")
            << QStringList{"A", "B"} << 5 << false << 3 << QStringList{""} << 0 << true;
        QTest::newRow("list shrunk under the runner, looping")
            << QStringList{"A", "B"} << 5 << true << 3 << QStringList{"", "A", "B"} << 0 << false;
        QTest::newRow("lines of other lengths and blank lines are sent unchanged")
            << QStringList{"#1P5!", "", " #015P02500!! "} << 0 << false << 3
            << QStringList{"#1P5!", "", " #015P02500!! "} << 0 << true;
    }
    void ticks() {
        QFETCH(QStringList, lines);
        QFETCH(int, startIndex);
        QFETCH(bool, loop);
        QFETCH(int, ticks);
        QFETCH(QStringList, sent);
        QFETCH(int, endIndex);
        QFETCH(bool, stopped);
        FakeHost host;
        host.lines = lines;
        ManualTicker ticker;
        int runIndex = startIndex;
        SequenceRunner runner(host, ticker, runIndex, loop);
        runner.start();
        QVERIFY(host.log.isEmpty()); // nothing is sent at the moment of starting
        for (int tick = 0; tick < ticks && runner.running(); ++tick) {
            host.queued.clear(); // the wire has taken the line before the next tick
            runner.tick();
        }
        QCOMPARE(host.entries("send "), sent);
        // Each line is shown and highlighted as it is sent.
        QCOMPARE(host.entries("show "), sent);
        QCOMPARE(host.entries("focus").size(), sent.size());
        QCOMPARE(runIndex, endIndex);
        QCOMPARE(!runner.running(), stopped);
        QCOMPARE(!ticker.on, stopped);
        QCOMPARE(host.entries("ended").size(), stopped ? 1 : 0);
    }

    void oneTickInOrder() {
        FakeHost host;
        host.lines = QStringList{"A", "B", "C"};
        int runIndex = 1;
        const TickOutcome outcome = runnerStep(host, runIndex, false);
        const QStringList expected{"lineCount", "focus",      "highlight 1", "lineText 1",
                                   "show B",    "lineText 1", "send B",      "lineCount"};
        QCOMPARE(host.log, expected);
        QCOMPARE(runIndex, 2);
        QVERIFY(outcome.sent);
        QCOMPARE(outcome.ticket, host.lastTicket);
        QVERIFY(!outcome.ended);
    }

    // A tick waits only for the runner's own line: texts of others waiting in the library's
    // queue never cost it a tick, and it never overtakes its own line.
    void waitsOnlyForItsOwnLine_data() {
        QTest::addColumn<bool>("ownLineWaits");
        QTest::addColumn<int>("otherTexts");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("nothing waiting") << false << 0 << QStringList{"A", "B"};
        QTest::newRow("only slider commands waiting") << false << 3 << QStringList{"A", "B"};
        QTest::newRow("its own line waiting") << true << 0 << QStringList{"A"};
        QTest::newRow("its own line and slider commands waiting") << true << 3 << QStringList{"A"};
    }
    void waitsOnlyForItsOwnLine() {
        QFETCH(bool, ownLineWaits);
        QFETCH(int, otherTexts);
        QFETCH(QStringList, sent);
        FakeHost host;
        host.lines = QStringList{"A", "B", "C"};
        ManualTicker ticker;
        int runIndex = 0;
        bool loop = false;
        SequenceRunner runner(host, ticker, runIndex, loop);
        runner.start();
        runner.tick();
        if (!ownLineWaits)
            host.queued.clear();
        for (int i = 0; i < otherTexts; ++i)
            host.otherText();
        runner.tick();
        QCOMPARE(host.entries("send "), sent);
        QCOMPARE(runIndex, int(sent.size()));
        QCOMPARE(runner.lineOwed(), ownLineWaits);
        // A waiting tick touches nothing the user sees.
        QCOMPARE(host.entries("highlight ").size(), sent.size());
        QCOMPARE(host.entries("show ").size(), sent.size());
    }

    // The line of a tick that had to wait goes out as soon as its predecessor has left, not at
    // the next tick; ticks that came meanwhile are not made up.
    void owedLineGoesOutWhenThePredecessorLeaves() {
        FakeHost host;
        host.lines = QStringList{"A", "B", "C", "D"};
        ManualTicker ticker;
        int runIndex = 0;
        bool loop = false;
        SequenceRunner runner(host, ticker, runIndex, loop);
        runner.start();
        runner.tick();
        for (int i = 0; i < 3; ++i)
            runner.tick();
        host.otherText();
        QTest::qWait(5 * SequenceRunner::waitPollMs);
        QCOMPARE(host.entries("send "), QStringList{"A"});
        host.queued.remove(1); // line A has left; a slider command still waits
        QTRY_COMPARE(host.entries("send "), (QStringList{"A", "B"}));
        QVERIFY(!runner.lineOwed());
        QTest::qWait(5 * SequenceRunner::waitPollMs);
        QCOMPARE(host.entries("send "), (QStringList{"A", "B"}));
        QCOMPARE(runIndex, 2);
    }

    // A waiting line also waits while the ticker holds its ticks off, and stopping forgets it.
    void owedLineHeldAndStopped() {
        FakeHost host;
        host.lines = QStringList{"A", "B"};
        ManualTicker ticker;
        int runIndex = 0;
        bool loop = true;
        SequenceRunner runner(host, ticker, runIndex, loop);
        runner.start();
        runner.tick();
        runner.tick();
        ticker.holding = true;
        host.queued.clear();
        QTest::qWait(5 * SequenceRunner::waitPollMs);
        QCOMPARE(host.entries("send "), QStringList{"A"});
        ticker.holding = false;
        QTRY_COMPARE(host.entries("send "), (QStringList{"A", "B"}));

        runner.tick();
        QVERIFY(runner.lineOwed());
        runner.stop();
        QVERIFY(!runner.lineOwed());
        host.queued.clear();
        QTest::qWait(5 * SequenceRunner::waitPollMs);
        QCOMPARE(host.entries("send "), (QStringList{"A", "B"}));
        QCOMPARE(runIndex, 0);
    }

    // The list is read afresh for sending and counted again at the end of the tick.
    void listChangedDuringTick_data() {
        QTest::addColumn<QStringList>("changedTo");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("endIndex");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("shrunk: empty text sent, back to 0, stopped")
            << QStringList{"A"} << false << "" << 0 << true;
        QTest::newRow("shrunk while looping: back to 0, running")
            << QStringList{"A"} << true << "" << 0 << false;
        QTest::newRow("line replaced: the new text is sent")
            << QStringList{"A", "X"} << false << "X" << 0 << true;
        QTest::newRow("grown: goes on to the new line")
            << QStringList{"A", "B", "C"} << false << "B" << 2 << false;
    }
    void listChangedDuringTick() {
        QFETCH(QStringList, changedTo);
        QFETCH(bool, loop);
        QFETCH(QString, sent);
        QFETCH(int, endIndex);
        QFETCH(bool, stopped);
        FakeHost host;
        host.lines = QStringList{"A", "B"};
        host.afterShow = [changedTo](FakeHost &h) { h.lines = changedTo; };
        int runIndex = 1;
        const TickOutcome outcome = runnerStep(host, runIndex, loop);
        QCOMPARE(host.entries("show "), QStringList{"B"});
        QCOMPARE(host.entries("send "), QStringList{sent});
        QCOMPARE(runIndex, endIndex);
        QCOMPARE(outcome.ended, stopped);
    }

    // An error in a host call ends the tick there; the index moves only in the last step, where
    // it is set to 0 before the runner is stopped and the host told.
    void hostErrorPropagates_data() {
        QTest::addColumn<QString>("failOn");
        QTest::addColumn<int>("failOnCall");
        QTest::addColumn<int>("endIndex");
        QTest::addColumn<int>("sends");
        QTest::newRow("counting the lines") << "lineCount" << 1 << 2 << 0;
        QTest::newRow("focus") << "focus" << 1 << 2 << 0;
        QTest::newRow("highlight") << "highlight" << 1 << 2 << 0;
        QTest::newRow("reading the line") << "lineText" << 1 << 2 << 0;
        QTest::newRow("reading the line again") << "lineText" << 2 << 2 << 0;
        QTest::newRow("show") << "show" << 1 << 2 << 0;
        QTest::newRow("send") << "send" << 1 << 2 << 1;
        QTest::newRow("counting again") << "lineCount" << 2 << 2 << 1;
        QTest::newRow("telling the runner ended") << "ended" << 1 << 0 << 1;
    }
    void hostErrorPropagates() {
        QFETCH(QString, failOn);
        QFETCH(int, failOnCall);
        QFETCH(int, endIndex);
        QFETCH(int, sends);
        FakeHost host;
        host.lines = QStringList{"A", "B", "C"};
        host.failOn = failOn;
        host.failOnCall = failOnCall;
        ManualTicker ticker;
        int runIndex = 2;
        bool loop = false;
        SequenceRunner runner(host, ticker, runIndex, loop);
        runner.start();
        try {
            runner.tick();
            QFAIL("no error came through");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), "host failed in " + failOn);
        }
        QCOMPARE(runIndex, endIndex);
        QCOMPARE(host.entries("send").size(), sends);
        // Only the end of the list stops the runner.
        QCOMPARE(runner.running(), failOn != QLatin1String("ended"));
    }

    // Tick k is due at start + k * interval whatever the ticks before it took: a late tick
    // never shifts the ones after it, and a tick a whole interval late or more is followed at
    // once by the latest one due, never by all it missed. Times in ms from the start.
    void absoluteSchedule_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QList<int>>("tickedAt");
        QTest::addColumn<QList<int>>("dueAfter");
        QTest::newRow("on time") << 20 << QList<int>{20, 40, 60} << QList<int>{40, 60, 80};
        QTest::newRow("late ticks do not shift the next")
            << 20 << QList<int>{27, 59, 61} << QList<int>{40, 60, 80};
        QTest::newRow("early wake keeps the due time")
            << 20 << QList<int>{19, 20} << QList<int>{20, 40};
        QTest::newRow("more than an interval late: the latest missed tick at once")
            << 20 << QList<int>{75, 75, 81} << QList<int>{60, 80, 100};
        QTest::newRow("long stall: one catch-up, then the grid")
            << 500 << QList<int>{5200, 5201} << QList<int>{5000, 5500};
    }
    void absoluteSchedule() {
        QFETCH(int, interval);
        QFETCH(QList<int>, tickedAt);
        QFETCH(QList<int>, dueAfter);
        const int64_t start = 1000 * ms; // any point on the clock
        TickGrid grid;
        grid.start(start, interval);
        QCOMPARE(grid.due(), start + interval * ms);
        for (qsizetype i = 0; i < tickedAt.size(); ++i) {
            const int64_t now = start + tickedAt[i] * ms;
            if (now >= grid.due())
                grid.advance(now);
            QCOMPARE((grid.due() - start) / ms, dueAfter[i]);
        }
    }

    // The runner's own ticker: a changed interval restarts the period, the same value changes
    // nothing, an interval of 0 never ticks, and ticks stop with the runner.
    void scheduleTicker() {
        ScheduleTicker ticker;
        int ticks = 0;
        ticker.onTick = [&ticks] { ++ticks; };
        ticker.setInterval(5);
        ticker.setEnabled(true);
        QTRY_VERIFY(ticks >= 3);
        ticker.setEnabled(false);
        const int stoppedAt = ticks;
        QTest::qWait(20);
        QCOMPARE(ticks, stoppedAt);
        ticker.setInterval(0);
        ticker.setEnabled(true);
        QTest::qWait(20);
        QCOMPARE(ticks, stoppedAt);
        QVERIFY(ticker.enabled());
    }
};

QTEST_GUILESS_MAIN(TestSequenceRunner)
#include "test_sequence_runner.moc"
