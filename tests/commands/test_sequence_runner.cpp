// The runner's tick over a scripted list: what it sends, where it goes next, when it stops.
#include "SequenceRunner.h"

#include "Exception.h"

#include <QtTest>

#include <functional>

namespace {

// A list and a log of the calls the tick makes. A call named in failOn throws on its
// failOnCall-th use; afterShow runs between showing and sending (the list may change there).
class FakeHost : public RunnerHost {
public:
    QStringList lines;
    QStringList log;
    bool running = true;
    QString failOn;
    int failOnCall = 1;
    std::function<void(FakeHost &)> afterShow;
    // Ticks for which the previous line still waits for the wire, counted down one a tick.
    int waitingTicks = 0;

    bool previousLineWaiting() override {
        if (waitingTicks == 0)
            return false;
        --waitingTicks;
        called("waiting");
        return true;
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
    void send(const QString &command) override { called("send " + command); }
    void stopRunning() override {
        called("stop");
        running = false;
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
        int runIndex = startIndex;
        for (int tick = 0; tick < ticks && host.running; ++tick)
            runnerTick(host, runIndex, loop);
        QCOMPARE(host.entries("send "), sent);
        // Each line is shown and highlighted as it is sent.
        QCOMPARE(host.entries("show "), sent);
        QCOMPARE(host.entries("focus").size(), sent.size());
        QCOMPARE(runIndex, endIndex);
        QCOMPARE(!host.running, stopped);
        QCOMPARE(host.entries("stop").size(), stopped ? 1 : 0);
    }

    void oneTickInOrder() {
        FakeHost host;
        host.lines = QStringList{"A", "B", "C"};
        int runIndex = 1;
        runnerTick(host, runIndex, false);
        const QStringList expected{"lineCount", "focus",      "highlight 1", "lineText 1",
                                   "show B",    "lineText 1", "send B",      "lineCount"};
        QCOMPARE(host.log, expected);
        QCOMPARE(runIndex, 2);
    }

    // While the line sent last still waits for the wire a tick touches nothing: no highlight,
    // no send, the index stays, and the last line's tick does not stop the runner early.
    void waitsForTheWire() {
        FakeHost host;
        host.lines = QStringList{"A", "B"};
        int runIndex = 0;
        runnerTick(host, runIndex, false);
        host.log.clear();
        host.waitingTicks = 2;
        runnerTick(host, runIndex, false);
        runnerTick(host, runIndex, false);
        QCOMPARE(host.log, (QStringList{"waiting", "waiting"}));
        QCOMPARE(runIndex, 1);
        runnerTick(host, runIndex, false);
        QCOMPARE(host.entries("send "), QStringList{"B"});
        QCOMPARE(runIndex, 0);
        QVERIFY(!host.running);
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
        runnerTick(host, runIndex, loop);
        QCOMPARE(host.entries("show "), QStringList{"B"});
        QCOMPARE(host.entries("send "), QStringList{sent});
        QCOMPARE(runIndex, endIndex);
        QCOMPARE(!host.running, stopped);
    }

    // An error in a host call ends the tick there; the index moves only in the last step, where
    // it is set to 0 before the runner is stopped.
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
        QTest::newRow("stopping") << "stop" << 1 << 0 << 1;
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
        int runIndex = 2;
        try {
            runnerTick(host, runIndex, false);
            QFAIL("no error came through");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), "host failed in " + failOn);
        }
        QCOMPARE(runIndex, endIndex);
        QCOMPARE(host.entries("send").size(), sends);
    }
};

QTEST_GUILESS_MAIN(TestSequenceRunner)
#include "test_sequence_runner.moc"
