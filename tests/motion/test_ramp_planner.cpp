// The ramp planner: limited moves of one channel, a target changed on the way, the steps on the
// wire and the stretched timed line.
#include "BoardLogCheck.h"
#include "RampPlanner.h"
#include "ServoCommand.h"
#include "TimedMove.h"

#include <QtTest>

#include <cmath>

namespace {

// Samples a ramp every millisecond and checks what a servo owner relies on: never faster than
// the speed, never changing speed faster than the acceleration, never outside the range, and
// standing exactly on the target from the end on.
void checkWithinLimits(const Ramp &ramp, const RampLimits &limits, double startVelocity) {
    const double speedLimit = limits.speed > 0 ? limits.speed : INFINITY;
    const double accelLimit = limits.accel > 0 ? limits.accel : INFINITY;
    RampState before = ramp.stateAt(0);
    if (limits.accel > 0)
        QCOMPARE(before.velocity, startVelocity);
    constexpr qint64 stepUs = 1000;
    for (qint64 t = stepUs; t <= ramp.durationUs() + stepUs; t += stepUs) {
        const RampState now = ramp.stateAt(t);
        // A speed above the limit is allowed only while it is brought down.
        if (std::abs(now.velocity) > speedLimit + 1e-6)
            QVERIFY2(std::abs(now.velocity) < std::abs(before.velocity),
                     qPrintable(QStringLiteral("too fast at %1 us").arg(t)));
        QVERIFY2(std::abs(now.velocity - before.velocity) <= accelLimit * 1e-3 + 1e-6,
                 qPrintable(QStringLiteral("speed jumps at %1 us").arg(t)));
        // The way covered matches the speeds (exact for constant acceleration, within a hair
        // across a change of phase): no jump in position, the target reached by moving there.
        const double covered = now.position - before.position;
        if (limits.accel > 0)
            QVERIFY2(std::abs(covered - (now.velocity + before.velocity) / 2 * 1e-3) < 0.01,
                     qPrintable(QStringLiteral("position jumps at %1 us").arg(t)));
        else
            QVERIFY2(std::abs(covered) <= speedLimit * 1e-3 + 1e-6,
                     qPrintable(QStringLiteral("position jumps at %1 us").arg(t)));
        const int position = ramp.positionAt(t);
        QVERIFY(position >= limits.minimum && position <= limits.maximum);
        before = now;
    }
    QCOMPARE(ramp.positionAt(ramp.durationUs()), ramp.target());
    QCOMPARE(ramp.stateAt(ramp.durationUs()).velocity, 0.0);
}

// The highest speed of the cosine ease over the given time, sampled.
double peakCosineSpeed(double distance, double seconds) {
    double peak = 0;
    constexpr int samples = 2000;
    for (int i = 1; i <= samples; ++i) {
        const double delta = easedFraction(MotionCurve::Cosine, double(i) / samples) -
                             easedFraction(MotionCurve::Cosine, double(i - 1) / samples);
        peak = std::max(peak, distance * delta / (seconds / samples));
    }
    return peak;
}

} // namespace

class TestRampPlanner : public QObject {
    Q_OBJECT
private slots:
    void ramp_data();
    void ramp();
    void targetChangedOnTheWay_data();
    void targetChangedOnTheWay();
    void wireSteps_data();
    void wireSteps();
    void passingThroughTheTargetIsStepped();
    void stretchedTimedLine_data();
    void stretchedTimedLine();
    void timedLineAfterAPause_data();
    void timedLineAfterAPause();
    void timedLineTakesOverARamp_data();
    void timedLineTakesOverARamp();
};

void TestRampPlanner::ramp_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<qint64>("durationUs");
    // One moment on the way and the position due then.
    QTest::addColumn<qint64>("atUs");
    QTest::addColumn<int>("positionThen");

    QTest::newRow("speed only, up")
        << 1000 << 0.0 << 2000 << 1000 << 0 << 2500 << 1'000'000LL << 250'000LL << 1250;
    QTest::newRow("speed only, down")
        << 2000 << 0.0 << 1500 << 250 << 0 << 2500 << 2'000'000LL << 1'000'000LL << 1750;
    // Speeds up for half the way, slows down for the other half: 1 s each at 1000 us/s2.
    QTest::newRow("acceleration only")
        << 1000 << 0.0 << 2000 << 0 << 1000 << 2500 << 2'000'000LL << 500'000LL << 1125;
    // 0.5 s up to 500 us/s (125 us), 1.5 s at it (750 us), 0.5 s down (125 us).
    QTest::newRow("both: trapezoid")
        << 1000 << 0.0 << 2000 << 500 << 1000 << 2500 << 2'500'000LL << 1'500'000LL << 1625;
    QTest::newRow("both: trapezoid down")
        << 2000 << 0.0 << 1000 << 500 << 1000 << 2500 << 2'500'000LL << 500'000LL << 1875;
    // 100 us is shorter than the 250 us that reaching 500 us/s and stopping takes: a triangle
    // peaking at sqrt(1000 * 100) = 316 us/s, 2 * 0.316 s long.
    QTest::newRow("shorter than the acceleration phase")
        << 1000 << 0.0 << 1100 << 500 << 1000 << 2500 << 632'456LL << 316'228LL << 1050;
    QTest::newRow("no limits: a jump")
        << 1000 << 0.0 << 2000 << 0 << 0 << 2500 << 0LL << 0LL << 2000;
    QTest::newRow("already there")
        << 1500 << 0.0 << 1500 << 500 << 1000 << 2500 << 0LL << 0LL << 1500;
    // Already at the top speed towards the target: no speeding up, 1.75 s + 0.5 s.
    QTest::newRow("moving towards the target")
        << 1000 << 500.0 << 2000 << 500 << 1000 << 2500 << 2'250'000LL << 1'000'000LL << 1500;
    // Brakes 0.5 s to 1375, then 625 us as a trapezoid: 0.5 + 0.75 + 0.5 s.
    QTest::newRow("moving away from the target")
        << 1500 << -500.0 << 2000 << 500 << 1000 << 2500 << 2'250'000LL << 500'000LL << 1375;
    // Faster than the (lowered) top speed: slows to it over 375 us, holds it 1 s, stops.
    QTest::newRow("faster than the top speed")
        << 1000 << 1000.0 << 2000 << 500 << 1000 << 2500 << 2'000'000LL << 500'000LL << 1375;
    // Needs 500 us to stop, has 100: stops at 2400 after 1 s, comes back 400 us as a triangle.
    QTest::newRow("too fast to stop on the target")
        << 1900 << 1000.0 << 2000 << 0 << 1000 << 2500 << 2'264'912LL << 1'000'000LL << 2400;
    // The channel's range still rules: the target is brought within it, the speed applies.
    QTest::newRow("limits plus speed")
        << 1000 << 0.0 << 2400 << 1000 << 0 << 2000 << 1'000'000LL << 500'000LL << 1500;
    QTest::newRow("limits plus both")
        << 1000 << 0.0 << 2400 << 500 << 1000 << 2000 << 2'500'000LL << 2'000'000LL << 1875;
}

void TestRampPlanner::ramp() {
    QFETCH(int, from);
    QFETCH(double, velocity);
    QFETCH(int, target);
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, maximum);
    QFETCH(qint64, durationUs);
    QFETCH(qint64, atUs);
    QFETCH(int, positionThen);
    const RampLimits limits{speed, accel, 500, maximum};
    const Ramp ramp = Ramp::plan({double(from), velocity}, target, limits);
    QCOMPARE(ramp.target(), std::min(target, maximum));
    QCOMPARE(ramp.durationUs(), durationUs);
    QCOMPARE(ramp.positionAt(atUs), positionThen);
    if (durationUs > 0)
        QCOMPARE(ramp.positionAt(0), from);
    checkWithinLimits(ramp, limits, velocity);
}

void TestRampPlanner::targetChangedOnTheWay_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("firstTarget");
    QTest::addColumn<qint64>("changedAtUs");
    QTest::addColumn<int>("newTarget");

    // The first move is always 1000 -> firstTarget.
    QTest::newRow("further, while speeding up") << 500 << 1000 << 2000 << 300'000LL << 2400;
    QTest::newRow("back, while at the top speed") << 500 << 1000 << 2000 << 1'500'000LL << 1200;
    // At 1.5 s the channel is at 1625 going 500 us/s and needs 125 us to stop: 1700 is nearer.
    QTest::newRow("nearer than the stopping distance")
        << 500 << 1000 << 2000 << 1'500'000LL << 1700;
    QTest::newRow("while slowing down") << 500 << 1000 << 2000 << 2'200'000LL << 2300;
    // At 0.5 s the channel is at 1125 going 500 us/s: a triangle from that speed.
    QTest::newRow("acceleration only, nearer while speeding up")
        << 0 << 1000 << 2000 << 500'000LL << 1600;
    QTest::newRow("acceleration only, reversed at the peak")
        << 0 << 1000 << 2000 << 1'000'000LL << 600;
    QTest::newRow("speed only") << 1000 << 0 << 2000 << 400'000LL << 900;
}

void TestRampPlanner::targetChangedOnTheWay() {
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, firstTarget);
    QFETCH(qint64, changedAtUs);
    QFETCH(int, newTarget);
    const RampLimits limits{speed, accel, 500, 2500};
    const Ramp first = Ramp::plan({1000, 0}, firstTarget, limits);
    QVERIFY(changedAtUs < first.durationUs());
    const RampState now = first.stateAt(changedAtUs);
    const Ramp second = Ramp::plan(now, newTarget, limits);

    // It goes on from where the channel is, as fast as it was going.
    QCOMPARE(second.positionAt(0), first.positionAt(changedAtUs));
    if (accel > 0)
        QVERIFY(qFuzzyCompare(1.0 + second.stateAt(0).velocity, 1.0 + now.velocity));
    QCOMPARE(second.target(), newTarget);
    QVERIFY(second.durationUs() > 0);
    checkWithinLimits(second, limits, now.velocity);
}

void TestRampPlanner::wireSteps_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("channels");
    // The number of steps, last one included; -1: not checked.
    QTest::addColumn<int>("steps");

    // 1 s; a command takes 9375 us at 9600 baud: 105 in-betweens fit before the last one.
    QTest::newRow("1000 us at 1000 us/s, 9600 baud") << 1000 << 0 << 1000 << 9600 << 1 << 106;
    QTest::newRow("down") << 1000 << 0 << -1000 << 9600 << 1 << 106;
    QTest::newRow("115200 baud") << 1000 << 0 << 1000 << 115200 << 1 << -1;
    // Slow at the start and end: in-betweens that would repeat a position are not sent.
    QTest::newRow("both limits") << 500 << 1000 << 1000 << 9600 << 1 << -1;
    QTest::newRow("three channels") << 1000 << 2000 << 1000 << 9600 << 3 << -1;
    // 10 us in 10 ms: no room for an in-between; the target alone, arriving at the end.
    QTest::newRow("too short for an in-between") << 1000 << 0 << 10 << 9600 << 1 << 1;
    QTest::newRow("no limits") << 0 << 0 << 1000 << 9600 << 1 << 1;
}

void TestRampPlanner::wireSteps() {
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, distance);
    QFETCH(int, baud);
    QFETCH(int, channels);
    QFETCH(int, steps);
    constexpr qint64 startUs = 7'000'000;
    const WireBudget budget{baud, 9, 10};
    QList<ChannelRamp> ramps;
    qint64 longestUs = 0;
    for (int c = 0; c < channels; ++c) {
        // Each further channel travels a third less, so the ramps end at different times.
        const int travel = distance * (3 - c) / 3;
        const RampLimits limits{speed, accel, 500, 2500};
        ramps.append({c + 4, Ramp::plan({1500, 0}, 1500 + travel, limits)});
        longestUs = std::max(longestUs, ramps.last().ramp.durationUs());
    }
    const QList<MotionStep> planned = planRampSteps(ramps, startUs, budget);
    if (steps >= 0)
        QCOMPARE(planned.size(), steps);

    // The last step: every channel's exact target, arriving when the longest ramp ends.
    const MotionStep &last = planned.last();
    QString exact;
    for (const ChannelRamp &each : ramps)
        exact += servoCommand(each.channel, each.ramp.target());
    QCOMPARE(last.text, exact);
    const qint64 lastUs = budget.microsecondsFor(last.text.size());
    QCOMPARE(last.atUs, std::max(startUs, startUs + longestUs - lastUs));

    // In-betweens: no sooner than the wire allows, never ahead of the ramp at arrival, only the
    // channels that changed.
    const qint64 stepUs = budget.microsecondsFor(9 * channels);
    QList<int> sent;
    for (const ChannelRamp &each : ramps)
        sent.append(each.ramp.positionAt(0));
    for (qsizetype i = 0; i + 1 < planned.size(); ++i) {
        const MotionStep &step = planned.at(i);
        QVERIFY(step.atUs >= startUs);
        QVERIFY(planned.at(i + 1).atUs - step.atUs >= stepUs);
        QVERIFY(!step.positions.isEmpty());
        QString text;
        for (const ChannelPosition &p : step.positions) {
            const qsizetype r = p.channel - 4;
            QVERIFY(p.position != sent.at(r));
            sent[r] = p.position;
            QCOMPARE(p.position, ramps.at(r).ramp.positionAt(step.atUs - startUs + stepUs));
            text += servoCommand(p.channel, p.position);
        }
        QCOMPARE(step.text, text);
    }
}

// A channel that stands on its target but is still moving (the slider brought back to where the
// servo passes) overshoots and comes back: that is a move, stepped like any other.
void TestRampPlanner::passingThroughTheTargetIsStepped() {
    const Ramp ramp = Ramp::plan({1500, 500}, 1500, {0, 1000, 500, 2500});
    QCOMPARE(ramp.positionAt(0), ramp.target());
    const QList<MotionStep> planned = planRampSteps({{3, ramp}}, 0, WireBudget{});
    QVERIFY(planned.size() > 10);
    int furthest = 0;
    for (const MotionStep &step : planned)
        furthest = std::max(furthest, step.positions.first().position);
    QCOMPARE(furthest, 1625); // 500 us/s braked at 1000 us/s2 stops 125 us on
    QCOMPARE(planned.last().text, QStringLiteral("#03P1500!"));
}

void TestRampPlanner::stretchedTimedLine_data() {
    QTest::addColumn<int>("requestedMs");
    QTest::addColumn<QList<int>>("distances");
    QTest::addColumn<QList<int>>("speeds");
    QTest::addColumn<QList<int>>("accels");
    QTest::addColumn<int>("expectedMs");

    // 1000 us at 500 us/s on the cosine ease needs pi s.
    QTest::newRow("long enough") << 4000 << QList<int>{1000} << QList<int>{500} << QList<int>{0}
                                 << 4000;
    QTest::newRow("too short for the speed")
        << 1000 << QList<int>{1000} << QList<int>{500} << QList<int>{0} << 3142;
    QTest::newRow("down, too short for the speed")
        << 1000 << QList<int>{-1000} << QList<int>{500} << QList<int>{0} << 3142;
    // pi * sqrt(1000 / 200) s.
    QTest::newRow("too short for the acceleration")
        << 1000 << QList<int>{1000} << QList<int>{0} << QList<int>{100} << 7025;
    QTest::newRow("speed and acceleration: the longer wins")
        << 500 << QList<int>{1000} << QList<int>{500} << QList<int>{1000} << 3142;
    // The slowest channel sets the time for the whole line.
    QTest::newRow("several channels: the slowest sets the time")
        << 1000 << QList<int>{1000, 200, 2000} << QList<int>{500, 50, 0} << QList<int>{0, 0, 0}
        << 6284;
    QTest::newRow("no limits") << 100 << QList<int>{2000} << QList<int>{0} << QList<int>{0} << 100;
    QTest::newRow("a channel that stays")
        << 100 << QList<int>{0} << QList<int>{10} << QList<int>{10} << 100;
}

void TestRampPlanner::stretchedTimedLine() {
    QFETCH(int, requestedMs);
    QFETCH(QList<int>, distances);
    QFETCH(QList<int>, speeds);
    QFETCH(QList<int>, accels);
    QFETCH(int, expectedMs);
    QList<TimedTravel> travels;
    for (qsizetype i = 0; i < distances.size(); ++i)
        travels.append({1500, 1500 + distances.at(i), {speeds.at(i), accels.at(i), 500, 2500}});
    const int stretchedMs = stretchedDurationMs(requestedMs, travels);
    QCOMPARE(stretchedMs, expectedMs);

    // The curve timed lines follow keeps every channel within its speed over that time.
    for (const TimedTravel &travel : travels)
        if (travel.limits.speed > 0)
            QVERIFY(peakCosineSpeed(std::abs(travel.to - travel.from), stretchedMs / 1000.0) <=
                    travel.limits.speed);
}

namespace {

constexpr qint64 frameUs = 9375; // one command at 9600 baud

// Plays a timed move on a fake clock as the wire takes it: looked at every millisecond, a step
// handed over once the one before is on the board, its commands reaching the board one command's
// wire time after another. The clock jumps by `pauseUs` (nothing looked at meanwhile: a program
// held still, or a wire held by others) once `pauseAfterUs` of the move have passed. The
// board's log as kxsim --timestamps writes it, after `before`.
QStringList playOverWire(TimedMove &move, qint64 startUs, qint64 pauseAfterUs, qint64 pauseUs,
                         QStringList before = {}) {
    QStringList log = std::move(before);
    qint64 freeUs = startUs;
    bool paused = false;
    for (qint64 now = startUs; !move.finished(now) && now < startUs + 600'000'000; now += 1000) {
        if (!paused && now >= startUs + pauseAfterUs) {
            paused = true;
            now += pauseUs;
        }
        if (now < freeUs)
            continue;
        if (const std::optional<MotionStep> step = move.takeDue(now)) {
            freeUs = now;
            for (const ChannelPosition &p : step->positions) {
                freeUs += frameUs;
                log << QStringLiteral("%1 %2")
                           .arg(double(freeUs) / 1000, 0, 'f', 3)
                           .arg(servoCommand(p.channel, p.position));
            }
        }
    }
    return log;
}

} // namespace

// Channel 3 at Speed 500 plays a timed line from 1000 to 1500 (stretched to keep its speed);
// the program or the wire stands still for a while in the middle. The channel goes on from
// where it was, within its speed by the wire's rule, and the move ends later by the pause.
void TestRampPlanner::timedLineAfterAPause_data() {
    QTest::addColumn<qint64>("pauseAfterUs");
    QTest::addColumn<qint64>("pauseUs");
    QTest::newRow("0.1 s while speeding up") << qint64(300'000) << qint64(100'000);
    QTest::newRow("0.3 s at full speed") << qint64(750'000) << qint64(300'000);
    QTest::newRow("1 s at full speed") << qint64(750'000) << qint64(1'000'000);
    QTest::newRow("2 s while slowing down") << qint64(1'200'000) << qint64(2'000'000);
}

void TestRampPlanner::timedLineAfterAPause() {
    QFETCH(qint64, pauseAfterUs);
    QFETCH(qint64, pauseUs);
    const RampLimits limits{500, 0, 500, 2500};
    const int durationMs = stretchedDurationMs(100, {{1000, 1500, limits}});
    const std::optional<TimedLine> line =
        parseTimedLine(QStringLiteral("#03P1500!T%1").arg(durationMs));
    QVERIFY(line);
    ChannelPose from{};
    from.fill(1500);
    from[3] = 1000;
    MoveStart start;
    start.keepsPace = true;
    constexpr qint64 startUs = 1'000'000;
    TimedMove move(*line, from, startUs, WireBudget{}, MotionCurve::Cosine, start);
    const QStringList log =
        playOverWire(move, startUs, pauseAfterUs, pauseUs, {QStringLiteral("0.000 #03P1000!")});
    const QList<LoggedPosition> positions = loggedPositions(log, 3);
    QCOMPARE(positions.last().position, 1500);
    const QString breach = limitBreach(positions, BoardLimits{limits.speed, 0}, 0);
    QVERIFY2(breach.isEmpty(), qPrintable(breach));
    QVERIFY(move.endUs() >= startUs + durationMs * 1000 + pauseUs);
}

// Channel 3 (Speed 2000, Accel 1000) ramps at `velocity` through 1500 when a timed line of 100
// ms takes it over: the line is stretched, and the board sees the channel's speed change no
// faster than its acceleration allows from the ramp's last positions on.
void TestRampPlanner::timedLineTakesOverARamp_data() {
    QTest::addColumn<double>("velocity");
    QTest::addColumn<int>("target");
    QTest::newRow("on toward the target") << 800.0 << 1800;
    QTest::newRow("away from the target") << 800.0 << 1300;
    QTest::newRow("onto the target") << -600.0 << 1500;
}

void TestRampPlanner::timedLineTakesOverARamp() {
    QFETCH(double, velocity);
    QFETCH(int, target);
    const RampLimits limits{2000, 1000, 500, 2500};
    TimedTravel travel{1500, target, limits, velocity};
    const int durationMs = stretchedDurationMs(100, {travel});
    QVERIFY(durationMs > 100);
    const std::optional<TimedLine> line =
        parseTimedLine(QStringLiteral("#03P%1!T%2").arg(target).arg(durationMs));
    QVERIFY(line);
    ChannelPose from{};
    from.fill(1500);
    MoveStart start;
    start.keepsPace = true;
    start.velocity[3] = velocity;
    constexpr qint64 startUs = 1'000'000;
    TimedMove move(*line, from, startUs, WireBudget{}, MotionCurve::Cosine, start);
    // The ramp's last positions, one frame apart, at that velocity.
    QStringList ramp;
    for (int k = 3; k >= 1; --k) {
        const double ms = (startUs - k * frameUs) / 1000.0;
        ramp << QStringLiteral("%1 %2")
                    .arg(ms, 0, 'f', 3)
                    .arg(servoCommand(3, int(std::lround(1500 - velocity * k * frameUs / 1e6))));
    }
    ramp << QStringLiteral("%1 %2").arg(startUs / 1000.0, 0, 'f', 3).arg(servoCommand(3, 1500));
    const QList<LoggedPosition> all = loggedPositions(playOverWire(move, startUs, 0, 0, ramp), 3);
    QCOMPARE(all.last().position, target);
    // Judged from the ramp's last position before the line, moving at its velocity.
    const QString breach =
        limitBreach(all.mid(2), BoardLimits{limits.speed, limits.accel}, 0, velocity);
    QVERIFY2(breach.isEmpty(), qPrintable(breach));
}

QTEST_GUILESS_MAIN(TestRampPlanner)
#include "test_ramp_planner.moc"
