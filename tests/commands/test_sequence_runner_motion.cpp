// The runner with timed lines on a fake clock: the order of steps and lines, the move holding
// the next line, where a move starts, Stop mid-move, a timed last line.
#include "SequenceRunner.h"

#include <QtTest>

namespace {

// The list, the queue (every text leaves at once) and the window's sliders.
class FakeHost : public RunnerHost {
public:
    QStringList lines;
    QStringList log;
    std::optional<ChannelPose> sliders;
    int endings = 0;

    bool lineWaiting(LineTicket) override { return false; }
    int lineCount() override { return int(lines.size()); }
    QString lineText(int k) override { return k >= 0 && k < lines.size() ? lines[k] : QString(); }
    void focusList() override {}
    void highlightLine(int k) override { log << QStringLiteral("line %1").arg(k); }
    void showCommand(const QString &) override {}
    LineTicket send(const QString &command) override {
        log << "send " + command;
        return LineTicket(log.size());
    }
    void runnerEnded() override {
        log << QStringLiteral("ended");
        ++endings;
    }
    std::optional<ChannelPose> channelPositions() override { return sliders; }
    void moveStepped(const QList<ChannelPosition> &positions) override {
        if (!sliders)
            return;
        for (const ChannelPosition &p : positions)
            (*sliders)[std::size_t(p.channel)] = p.position;
    }

    QList<int> sentPositions(int channel) const {
        QList<int> result;
        const QString prefix = QStringLiteral("#%1P").arg(channel, 2, 10, QLatin1Char('0'));
        for (const QString &entry : log) {
            for (qsizetype at = entry.indexOf(prefix); at >= 0; at = entry.indexOf(prefix, at + 1))
                result << entry.mid(at + 4, 4).toInt();
        }
        return result;
    }
};

class ManualTicker : public RunTicker {
public:
    bool on = false;
    int ms = 500;
    int restarts = 0;
    bool enabled() const override { return on; }
    void setEnabled(bool enabled) override {
        if (enabled && !on)
            ++restarts;
        on = enabled;
    }
    int interval() const override { return ms; }
    void setInterval(int value) override { ms = value; }
};

ChannelPose allAt(int position) {
    ChannelPose pose;
    pose.fill(position);
    return pose;
}

// A runner on the fake host, ticked by the test, its moves on the test's clock.
struct Rig {
    FakeHost host;
    ManualTicker ticker;
    int nextLine = 0;
    bool loop = false;
    qint64 nowUs = 1'000'000;
    SequenceRunner runner{host, ticker, nextLine, loop};

    explicit Rig(const QStringList &lines) {
        host.lines = lines;
        runner.motion().setClock([this] { return nowUs; });
        runner.start();
    }
    // The move's timer, woken every millisecond up to `untilUs`.
    void runUntil(qint64 untilUs) {
        while (nowUs < untilUs) {
            nowUs += 1000;
            runner.motion().wake();
        }
    }
    // Gives the event loop time to send a held line, to show that none goes.
    void letHeldLineGo() { QTest::qWait(20); }
};

} // namespace

class TestSequenceRunnerMotion : public QObject {
    Q_OBJECT
private slots:
    // A plain line, a timed line that outlasts two ticks, then the next line once it ends.
    void stepsAndLinesInOrder() {
        Rig rig({"#00P1000!", "#00P2000!T1200", "#01P0600!", "#02P0700!"});
        rig.host.sliders = allAt(500);
        rig.runner.tick();
        QCOMPARE(rig.host.log, QStringList({"line 0", "send #00P1000!"}));

        const qint64 moveStart = rig.nowUs;
        rig.runner.tick();
        QVERIFY(rig.runner.motion().moving());
        rig.runUntil(moveStart + 500'000);
        // The tick at 500 ms finds the move going on: the next line waits, nothing is sent.
        const qsizetype before = rig.host.log.size();
        rig.runner.tick();
        QVERIFY(rig.runner.lineOwed());
        QCOMPARE(rig.host.log.size(), before);
        rig.runUntil(moveStart + 1'199'000);
        QVERIFY(!rig.host.log.contains("line 2"));
        rig.runUntil(moveStart + 1'200'000);
        QVERIFY(!rig.runner.motion().moving());
        // It goes from the event loop: wait for it, however busy the machine.
        QTRY_COMPARE(rig.host.log.back(), "send #01P0600!");
        QCOMPARE(rig.host.log[rig.host.log.size() - 2], "line 2");

        // Channel 0 went from 1000 (where the plain line sent it, not the slider's 500) to
        // 2000 in increasing steps, the exact pose last, and the slider followed.
        const QList<int> channel0 = rig.host.sentPositions(0);
        QVERIFY(channel0.size() > 20);
        QCOMPARE(channel0.front(), 1000);
        QCOMPARE(channel0.back(), 2000);
        for (qsizetype i = 2; i < channel0.size() - 1; ++i)
            QVERIFY(channel0[i] > channel0[i - 1]);
        QVERIFY(channel0[1] > 1000);
        QCOMPARE(rig.host.sliders.value()[0], 2000);
        // The line after the move counts its interval from its own start.
        QCOMPARE(rig.ticker.restarts, 2);
        QVERIFY(rig.runner.running());
    }

    // Where a timed line's channel starts.
    void moveStartsFrom_data() {
        QTest::addColumn<bool>("hostKnows");
        QTest::addColumn<int>("slider");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("firstStep"); // 0: the exact pose is the only step
        // The slider's value when the runner has not sent the channel.
        QTest::newRow("slider") << true << 2400 << QStringList{"#00P2500!T200"} << 2401;
        // The player knows nothing before the first line: the pose is sent as it stands.
        QTest::newRow("unknown") << false << 0 << QStringList{"#00P2500!T200"} << 0;
        // What the player sent itself.
        QTest::newRow("sent by the runner")
            << false << 0 << QStringList{"#00P0500!", "#00P2500!T200"} << 501;
    }
    void moveStartsFrom() {
        QFETCH(bool, hostKnows);
        QFETCH(int, slider);
        QFETCH(QStringList, lines);
        QFETCH(int, firstStep);
        Rig rig(lines);
        if (hostKnows)
            rig.host.sliders = allAt(slider);
        for (int k = 0; k < lines.size(); ++k)
            rig.runner.tick();
        rig.runUntil(rig.nowUs + 300'000);
        QList<int> sent = rig.host.sentPositions(0);
        if (lines.size() > 1)
            sent.removeFirst();
        if (firstStep == 0) {
            QCOMPARE(sent, QList<int>{2500});
        } else {
            QVERIFY(sent.size() > 2);
            QVERIFY2(sent.front() >= firstStep && sent.front() < firstStep + 50,
                     qPrintable(QString::number(sent.front())));
            QCOMPARE(sent.back(), 2500);
        }
    }

    // Stop mid-move: nothing more goes out, the slider stays where the last step put it.
    void stopMidMove() {
        Rig rig({"#00P2500!T1000", "#01P1500!"});
        rig.host.sliders = allAt(500);
        rig.runner.tick();
        rig.runUntil(rig.nowUs + 500'000);
        const QStringList sentSoFar = rig.host.log;
        const int midway = rig.host.sliders.value()[0];
        QVERIFY(midway > 1300 && midway < 1700);
        QCOMPARE(rig.host.sentPositions(0).back(), midway);

        rig.runner.stop();
        QVERIFY(!rig.runner.running());
        rig.runUntil(rig.nowUs + 2'000'000);
        rig.letHeldLineGo();
        QCOMPARE(rig.host.log, sentSoFar);
        QCOMPARE(rig.host.sliders.value()[0], midway);
        QCOMPARE(rig.nextLine, 1);
        QCOMPARE(rig.host.endings, 0);
    }

    // Not looping, a timed last line plays to its end; the runner ends with it.
    void timedLastLineEndsWithItsMove() {
        Rig rig({"#00P2500!T300"});
        rig.host.sliders = allAt(500);
        rig.runner.tick();
        QVERIFY(!rig.ticker.on);
        QVERIFY(rig.runner.running());
        rig.runUntil(rig.nowUs + 299'000);
        QCOMPARE(rig.host.endings, 0);
        rig.runUntil(rig.nowUs + 1000);
        QCOMPARE(rig.host.endings, 1);
        QVERIFY(!rig.runner.running());
        QCOMPARE(rig.host.sentPositions(0).back(), 2500);
    }

    // A line shorter than the interval lasts its own T: the next line follows when it ends,
    // without a tick, and the interval counts from that line's start.
    void shortMoveLastsItsOwnTime() {
        Rig rig({"#00P2500!T100", "#01P1500!", "#02P1500!"});
        rig.host.sliders = allAt(500);
        rig.runner.tick();
        rig.runUntil(rig.nowUs + 100'000);
        QVERIFY(!rig.runner.motion().moving());
        QTRY_COMPARE(rig.host.log.back(), "send #01P1500!");
        QCOMPARE(rig.ticker.restarts, 2);
        QCOMPARE(rig.nextLine, 2);
    }
};

QTEST_GUILESS_MAIN(TestSequenceRunnerMotion)
#include "test_sequence_runner_motion.moc"
