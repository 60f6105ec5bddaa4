// The steps of a timed move: eased, within the wire's budget, ending on the exact pose.
#include "MotionPlan.h"

#include <QtTest>

using Targets = QList<ChannelPosition>;
Q_DECLARE_METATYPE(Targets)

namespace {

constexpr qint64 startUs = 5'000'000;

ChannelPose poseAt(int position, const Targets &except = {}) {
    ChannelPose pose;
    pose.fill(position);
    for (const ChannelPosition &p : except)
        pose[std::size_t(p.channel)] = p.position;
    return pose;
}

Targets sixteenAt(int position) {
    Targets targets;
    for (int channel = 0; channel < 16; ++channel)
        targets.append({channel, position});
    return targets;
}

} // namespace

class TestMotionPlan : public QObject {
    Q_OBJECT
private slots:
    void plan_data() {
        QTest::addColumn<Targets>("from"); // channels not named stand at 1500
        QTest::addColumn<Targets>("to");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("steps");
        // The shortest time between two in-between steps; 0: not checked.
        QTest::addColumn<int>("gapUs");

        // One command is 9375 us at 9600 baud: 105 gaps fit in 1000 ms less the last command.
        // The first of the 106 steps is still at the start position after easing: not sent.
        QTest::newRow("one channel up")
            << Targets{{3, 500}} << Targets{{3, 2500}} << 1000 << 9600 << 105 << 9434;
        QTest::newRow("one channel down")
            << Targets{{3, 2500}} << Targets{{3, 500}} << 1000 << 9600 << 105 << 9434;
        // Four moving channels: a step every 37.5 ms.
        QTest::newRow("four channels")
            << Targets{{0, 500}, {1, 500}, {2, 2500}, {3, 1000}}
            << Targets{{0, 2500}, {1, 1500}, {2, 500}, {3, 2000}} << 1000 << 9600 << 26 << 38500;
        // Sixteen: a step every 150 ms.
        QTest::newRow("sixteen channels at 9600")
            << Targets{} << sixteenAt(2500) << 1000 << 9600 << 6 << 170000;
        QTest::newRow("sixteen channels at 115200")
            << Targets{} << sixteenAt(2500) << 1000 << 115200 << 79 << 12500;
        // A channel already in place is not stepped, but it is in the exact pose at the end.
        QTest::newRow("one of two moves")
            << Targets{{4, 1200}} << Targets{{3, 2000}, {4, 1200}} << 500 << 9600 << 51 << 9436;
        QTest::newRow("zero distance")
            << Targets{{3, 2000}} << Targets{{3, 2000}} << 800 << 9600 << 1 << 0;
        QTest::newRow("T shorter than one wire step")
            << Targets{{3, 500}} << Targets{{3, 2500}} << 5 << 9600 << 1 << 0;
        QTest::newRow("T under two wire steps")
            << Targets{{3, 500}} << Targets{{3, 2500}} << 18 << 9600 << 1 << 0;
        QTest::newRow("T of exactly two wire steps")
            << Targets{{3, 500}} << Targets{{3, 2500}} << 19 << 9600 << 2 << 0;
        // Fewer distinct positions than wire steps: repeats are not sent.
        QTest::newRow("short distance")
            << Targets{{3, 1500}} << Targets{{3, 1503}} << 1000 << 9600 << 4 << 0;
        QTest::newRow("longest move")
            << Targets{{0, 500}} << Targets{{0, 2500}} << 60000 << 9600 << 2001 << 0;
    }
    void plan() {
        QFETCH(Targets, from);
        QFETCH(Targets, to);
        QFETCH(int, durationMs);
        QFETCH(int, baud);
        QFETCH(int, steps);
        QFETCH(int, gapUs);

        MoveRequest request;
        request.from = poseAt(1500, from);
        request.targets = to;
        request.startUs = startUs;
        request.durationUs = qint64(durationMs) * 1000;
        request.budget.baud = baud;
        const QList<MotionStep> plan = planMove(request);
        QCOMPARE(plan.size(), steps);

        // The last step is the exact pose, every channel of the line.
        const MotionStep &last = plan.back();
        QCOMPARE(last.positions, to);
        QString exact;
        for (const ChannelPosition &p : to)
            exact += QStringLiteral("#%1P%2!")
                         .arg(p.channel, 2, 10, QLatin1Char('0'))
                         .arg(p.position, 4, 10, QLatin1Char('0'));
        QCOMPARE(last.text, exact);

        const WireBudget &budget = request.budget;
        const qint64 endUs = startUs + request.durationUs;
        if (steps == 1) {
            QCOMPARE(last.atUs, startUs);
            return;
        }
        // The exact pose goes out just in time to arrive by the end of the move.
        QCOMPARE(last.atUs + budget.microsecondsFor(last.text.size()), endUs);
        QVERIFY(plan.front().atUs >= startUs);

        ChannelPose sent = request.from;
        qint64 shortestGap = std::numeric_limits<qint64>::max();
        for (qsizetype i = 0; i < plan.size(); ++i) {
            const MotionStep &step = plan[i];
            QVERIFY(!step.positions.isEmpty());
            QCOMPARE(step.text.size(), step.positions.size() * 9);
            if (i + 1 < plan.size()) {
                // The wire has carried this step before the next is handed over.
                const qint64 gap = plan[i + 1].atUs - step.atUs;
                QVERIFY2(gap >= budget.microsecondsFor(step.text.size()),
                         qPrintable(QStringLiteral("step %1: %2 us").arg(i).arg(gap)));
                if (i + 2 < plan.size())
                    shortestGap = std::min(shortestGap, gap);
            }
            for (const ChannelPosition &p : step.positions) {
                const auto target = std::find_if(
                    to.begin(), to.end(), [&](const auto &t) { return t.channel == p.channel; });
                QVERIFY(target != to.end());
                // Every step is a new position on the way, never past the target.
                const int before = sent[std::size_t(p.channel)];
                QVERIFY2(p.position != before || i + 1 == plan.size(), qPrintable(step.text));
                const int start = request.from[std::size_t(p.channel)];
                QVERIFY(std::min(start, target->position) <= p.position);
                QVERIFY(p.position <= std::max(start, target->position));
                QVERIFY((p.position - before) * (target->position - start) >= 0);
                sent[std::size_t(p.channel)] = p.position;
            }
        }
        if (gapUs > 0)
            QCOMPARE(shortestGap, qint64(gapUs));
    }

    // Slow start and slow end: the eased move is behind an even one in its first half and
    // ahead in its second, and its middle steps are its longest.
    void easing() {
        MoveRequest request;
        request.from = poseAt(500);
        request.targets = {{0, 2500}};
        request.durationUs = 1'000'000;
        const QList<MotionStep> eased = planMove(request);
        request.curve = MotionCurve::Linear;
        const QList<MotionStep> even = planMove(request);

        const auto positionAt = [](const QList<MotionStep> &plan, qint64 us) {
            int position = 500;
            for (const MotionStep &step : plan) {
                if (step.atUs <= us)
                    position = step.positions.front().position;
            }
            return position;
        };
        QVERIFY(eased.front().atUs > even.front().atUs);
        QVERIFY(positionAt(eased, 250'000) < positionAt(even, 250'000) - 150);
        QCOMPARE(positionAt(eased, 495'000), positionAt(even, 495'000));
        QVERIFY(positionAt(eased, 750'000) > positionAt(even, 750'000) + 150);

        const auto stride = [&eased](qsizetype i) {
            return eased[i].positions.front().position - eased[i - 1].positions.front().position;
        };
        const qsizetype middle = eased.size() / 2;
        QVERIFY(stride(middle) > 2 * stride(1));
        QVERIFY(stride(middle) > 2 * stride(eased.size() - 2));
        QVERIFY(stride(middle) > (2500 - 500) / int(even.size()));
    }

    void curve_data() {
        QTest::addColumn<int>("curve");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("fraction");
        const int cosine = int(MotionCurve::Cosine);
        const int linear = int(MotionCurve::Linear);
        QTest::newRow("cosine start") << cosine << 0.0 << 0.0;
        QTest::newRow("cosine middle") << cosine << 0.5 << 0.5;
        QTest::newRow("cosine end") << cosine << 1.0 << 1.0;
        QTest::newRow("cosine quarter") << cosine << 0.25 << (1 - std::sqrt(0.5)) / 2;
        QTest::newRow("cosine before start") << cosine << -0.5 << 0.0;
        QTest::newRow("cosine after end") << cosine << 1.5 << 1.0;
        QTest::newRow("linear quarter") << linear << 0.25 << 0.25;
    }
    void curve() {
        QFETCH(int, curve);
        QFETCH(double, x);
        QFETCH(double, fraction);
        QVERIFY(std::abs(easedFraction(MotionCurve(curve), x) - fraction) < 1e-12);
    }

    void wireTime_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<qint64>("us");
        QTest::newRow("one command at 9600") << 9600 << 9 << qint64(9375);
        QTest::newRow("four commands at 9600") << 9600 << 36 << qint64(37500);
        QTest::newRow("sixteen commands at 9600") << 9600 << 144 << qint64(150000);
        QTest::newRow("rounded up") << 115200 << 9 << qint64(782);
        QTest::newRow("no baud") << 0 << 9 << qint64(0);
    }
    void wireTime() {
        QFETCH(int, baud);
        QFETCH(int, bytes);
        QFETCH(qint64, us);
        QCOMPARE(WireBudget{baud}.microsecondsFor(bytes), us);
    }
};

QTEST_GUILESS_MAIN(TestMotionPlan)
#include "test_motion_plan.moc"
