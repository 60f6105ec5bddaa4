// A timed line played on a fake clock: which steps go out when, late wake-ups, stopping.
#include "TimedMove.h"

#include <QtTest>

namespace {

ChannelPose allAt(int position) {
    ChannelPose pose;
    pose.fill(position);
    return pose;
}

TimedLine timed(const QString &line) {
    const std::optional<TimedLine> parsed = parseTimedLine(line);
    return parsed.value_or(TimedLine{});
}

constexpr qint64 startUs = 1'000'000;

} // namespace

class TestTimedMove : public QObject {
    Q_OBJECT
private slots:
    // Waking exactly when asked hands out every planned step, in order, the exact pose last.
    void everyStepOnTime() {
        const TimedLine line = timed(QStringLiteral("#03P2000!#04P1200!T400"));
        const ChannelPose from = allAt(1500);
        TimedMove move(line, from, startUs, WireBudget{});
        MoveRequest request{from,    line.targets,        line.commands, startUs,
                            400'000, MotionCurve::Cosine, WireBudget{}};
        const QList<MotionStep> plan = planMove(request);

        QCOMPARE(move.endUs(), startUs + 400'000);
        QVERIFY(!move.takeDue(startUs - 1));
        QList<MotionStep> taken;
        qint64 now = startUs;
        while (const std::optional<qint64> next = move.nextStepUs()) {
            QVERIFY(*next >= now);
            now = *next;
            const std::optional<MotionStep> step = move.takeDue(now);
            QVERIFY(step);
            QVERIFY(!move.takeDue(now));
            taken.append(*step);
        }
        QCOMPARE(taken.size(), plan.size());
        for (qsizetype i = 0; i < taken.size(); ++i)
            QCOMPARE(taken[i].text, plan[i].text);
        QCOMPARE(taken.back().text, QStringLiteral("#03P2000!#04P1200!"));
        QCOMPARE(move.pose()[3], 2000);
        QCOMPARE(move.pose()[4], 1200);
        // The exact pose went out in time to arrive at the end; the move lasts until then.
        QVERIFY(!move.finished(now));
        QVERIFY(!move.finished(move.endUs() - 1));
        QVERIFY(move.finished(move.endUs()));
    }

    // Woken late, the move sends each channel's newest due position at once, never stale ones.
    void lateWakeUpSendsTheNewest_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("from");
        QTest::addColumn<qint64>("lateUs");
        QTest::addColumn<QString>("text");
        // Planned (cosine, 9600 baud, 1500 -> 2500 and 1500 -> 500 over 100 ms): in-betweens
        // at 0, 20.3, 40.6 and 60.9 ms; at 40 ms the first two are due, the second is sent.
        QTest::newRow("one step late")
            << "#00P2500!#01P0500!T100" << 1500 << qint64(40'000) << "#00P1845!#01P1155!";
        QTest::newRow("after the end")
            << "#00P2500!#01P0500!T100" << 1500 << qint64(500'000) << "#00P2500!#01P0500!";
        // Channel 0 moves by 1 only in the third in-between: it is in the merged text.
        QTest::newRow("a channel from an earlier due step")
            << "#00P0501!#01P2500!T100" << 500 << qint64(70'000) << "#00P0501!#01P2309!";
    }
    void lateWakeUpSendsTheNewest() {
        QFETCH(QString, line);
        QFETCH(int, from);
        QFETCH(qint64, lateUs);
        QFETCH(QString, text);
        TimedMove move(timed(line), allAt(from), startUs, WireBudget{});
        const std::optional<MotionStep> step = move.takeDue(startUs + lateUs);
        QVERIFY(step);
        QCOMPARE(step->text, text);
        QCOMPARE(move.pose()[0], text.mid(4, 4).toInt());
        QCOMPARE(move.pose()[1], text.mid(13, 4).toInt());
    }

    // Stop mid-move: nothing more goes out, the channels stand where the last step sent them.
    void stopMidMove() {
        TimedMove move(timed(QStringLiteral("#00P2500!T1000")), allAt(500), startUs, WireBudget{});
        std::optional<MotionStep> last;
        while (move.nextStepUs() && *move.nextStepUs() <= startUs + 500'000)
            last = move.takeDue(*move.nextStepUs());
        QVERIFY(last);
        const int midway = last->positions.front().position;
        QVERIFY(midway > 1300 && midway < 1700);
        move.stop();
        QVERIFY(move.stopped());
        QVERIFY(move.finished(startUs + 500'000));
        QVERIFY(!move.nextStepUs());
        QVERIFY(!move.takeDue(startUs + 2'000'000));
        QCOMPARE(move.pose()[0], midway);
    }

    // A pose held for T: the exact pose at the start, then the line still takes its time.
    void nothingToMoveIsAPause() {
        TimedMove move(timed(QStringLiteral("#03P0500!T1000")), allAt(500), startUs, WireBudget{});
        const std::optional<MotionStep> step = move.takeDue(startUs);
        QVERIFY(step);
        QCOMPARE(step->text, QStringLiteral("#03P0500!"));
        QVERIFY(!move.nextStepUs());
        QVERIFY(!move.finished(startUs + 999'999));
        QVERIFY(move.finished(startUs + 1'000'000));
    }

    // Channels the host follows itself never go out from the move; the line still takes its T.
    void followedChannelsLeftOut_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("lastText"); // empty: the move sends nothing
        QTest::newRow("every channel followed") << "#03P0700!T50" << QString();
        QTest::newRow("one of two followed") << "#03P0700!#04P0600!T50"
                                             << "#04P0600!";
    }
    void followedChannelsLeftOut() {
        QFETCH(QString, line);
        QFETCH(QString, lastText);
        MoveStart start;
        start.followed.at(3) = true;
        TimedMove move(timed(line), allAt(500), startUs, WireBudget{}, MotionCurve::Cosine, start);
        std::optional<MotionStep> last;
        while (const std::optional<qint64> due = move.nextStepUs()) {
            last = move.takeDue(*due);
            QVERIFY(last);
            QVERIFY2(!last->text.contains(QLatin1String("#03")), qPrintable(last->text));
        }
        QCOMPARE(last ? last->text : QString(), lastText);
        QVERIFY(!move.finished(startUs + 49'999));
        QVERIFY(move.finished(startUs + 50'000));
    }
};

QTEST_GUILESS_MAIN(TestTimedMove)
#include "test_timed_move.moc"
