// A timed line over the event loop, on a fake clock: its steps at their times, the end of the
// move, Stop mid-move.
#include "LineMotion.h"

#include <QtTest>

namespace {

struct Sent {
    qint64 atUs;
    QString text;
};

// A line motion on a clock the test moves, with a log of what it sent.
struct Rig {
    qint64 nowUs = 7'000'000;
    QList<Sent> sent;
    int endings = 0;
    LineMotion motion{[this](const MotionStep &step) {
                          sent.append({nowUs, step.text});
                          return uint64_t(sent.size());
                      },
                      [this] { return nowUs; }};

    Rig() {
        QObject::connect(&motion, &LineMotion::ended, &motion, [this] { ++endings; });
    }
    // Moves the clock on in 1 ms wake-ups, as the timer would.
    void runUntil(qint64 untilUs) {
        while (nowUs < untilUs) {
            nowUs += 1000;
            motion.wake();
        }
    }
};

ChannelPose allAt(int position) {
    ChannelPose pose;
    pose.fill(position);
    return pose;
}

} // namespace

class TestLineMotion : public QObject {
    Q_OBJECT
private slots:
    void onlyTimedLinesMove_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("timed");
        QTest::newRow("timed") << "#03P2000!T100" << true;
        QTest::newRow("plain commands") << "#03P2000!" << false;
        QTest::newRow("bad duration") << "#03P2000!T0" << false;
        QTest::newRow("blank") << "" << false;
    }
    void onlyTimedLinesMove() {
        QFETCH(QString, line);
        QFETCH(bool, timed);
        Rig rig;
        QCOMPARE(rig.motion.begin(line, allAt(1500)), timed);
        QCOMPARE(rig.motion.moving(), timed);
        if (!timed)
            QVERIFY(rig.sent.isEmpty());
    }

    // Every step of the plan at its time, the exact pose last, the end once T has passed.
    void stepsAtTheirTimes() {
        Rig rig;
        const qint64 startUs = rig.nowUs;
        QVERIFY(rig.motion.begin(QStringLiteral("#03P2000!#04P1000!T300"), allAt(1500)));
        const std::optional<TimedLine> timed =
            parseTimedLine(QStringLiteral("#03P2000!#04P1000!T300"));
        const QList<MotionStep> plan =
            planMove({allAt(1500), timed->targets, timed->commands, startUs, 300'000,
                      MotionCurve::Cosine, WireBudget{}});
        rig.runUntil(startUs + 299'000);
        QVERIFY(rig.motion.moving());
        QCOMPARE(rig.endings, 0);
        rig.runUntil(startUs + 300'000);
        QVERIFY(!rig.motion.moving());
        QCOMPARE(rig.endings, 1);
        rig.runUntil(startUs + 400'000);
        QCOMPARE(rig.endings, 1);

        QCOMPARE(rig.sent.size(), plan.size());
        for (qsizetype i = 0; i < plan.size(); ++i) {
            QCOMPARE(rig.sent[i].text, plan[i].text);
            // Woken every millisecond: each step within a millisecond of its time.
            QVERIFY(rig.sent[i].atUs >= plan[i].atUs);
            QVERIFY(rig.sent[i].atUs < plan[i].atUs + 1000);
        }
        QCOMPARE(rig.sent.back().text, QStringLiteral("#03P2000!#04P1000!"));
        QCOMPARE(rig.motion.lastTicket(), uint64_t(rig.sent.size()));
    }

    void stopMidMove() {
        Rig rig;
        const qint64 startUs = rig.nowUs;
        QVERIFY(rig.motion.begin(QStringLiteral("#00P2500!T1000"), allAt(500)));
        rig.runUntil(startUs + 500'000);
        const qsizetype before = rig.sent.size();
        QVERIFY(before > 10);
        const int midway = rig.motion.pose().value()[0];
        QVERIFY(midway > 1300 && midway < 1700);
        QCOMPARE(rig.sent.back().text, QStringLiteral("#00P%1!").arg(midway));

        rig.motion.stop();
        QVERIFY(!rig.motion.moving());
        rig.runUntil(startUs + 2'000'000);
        QCOMPARE(rig.sent.size(), before);
        // Stopped, not ended: the runner is not told to go on.
        QCOMPARE(rig.endings, 0);
    }

    // A step of several channels is newest-wins: while the one before still waits for the wire,
    // due steps are held, and once it has left only the newest goes (no backlog), the exact
    // pose still last and the move still ending at T.
    void stepWaitsForTheWire() {
        Rig rig;
        bool wireBusy = false;
        rig.motion.setWireFree([&wireBusy](uint64_t) { return !wireBusy; });
        const qint64 startUs = rig.nowUs;
        const QString line = QStringLiteral("#00P2500!#01P0500!T300");
        QVERIFY(rig.motion.begin(line, allAt(1500)));
        QCOMPARE(rig.sent.size(), 1);
        wireBusy = true;
        rig.runUntil(startUs + 150'000);
        QCOMPARE(rig.sent.size(), 1);
        wireBusy = false;
        rig.runUntil(startUs + 151'000);
        QCOMPARE(rig.sent.size(), 2);
        // The newest due step, half-way: not the ones the busy wire could not take.
        const int channel0 = rig.sent.back().text.mid(4, 4).toInt();
        QVERIFY2(channel0 > 1900 && channel0 < 2100, qPrintable(rig.sent.back().text));
        wireBusy = true;
        rig.runUntil(startUs + 320'000);
        // The exact pose is due but still held: the move has not ended.
        QVERIFY(rig.motion.moving());
        QCOMPARE(rig.endings, 0);
        wireBusy = false;
        rig.runUntil(startUs + 321'000);
        QCOMPARE(rig.sent.back().text, QStringLiteral("#00P2500!#01P0500!"));
        QCOMPARE(rig.endings, 1);
    }

    // A new line replaces a move in progress: it starts from where the channels were sent.
    void beginAgainReplacesTheMove() {
        Rig rig;
        QVERIFY(rig.motion.begin(QStringLiteral("#00P2500!T1000"), allAt(500)));
        rig.runUntil(rig.nowUs + 200'000);
        const ChannelPose where = rig.motion.pose().value();
        QVERIFY(rig.motion.begin(QStringLiteral("#00P0500!T100"), where));
        rig.runUntil(rig.nowUs + 100'000);
        QCOMPARE(rig.sent.back().text, QStringLiteral("#00P0500!"));
        QCOMPARE(rig.endings, 1);
    }
};

QTEST_GUILESS_MAIN(TestLineMotion)
#include "test_line_motion.moc"
