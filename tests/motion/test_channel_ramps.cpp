// Speed and acceleration applied by the engine, as tables: whatever sends a position to a limited
// channel, the board receives in-betweens that keep within the speed and the acceleration and
// end on the exact target; the first command after connecting goes out as it is; a channel
// without a speed moves as it always did; Stop, a lost board and Disconnect end every ramp. A
// late wake-up or a busy wire makes a move end later, never faster.
#include "BoardLogCheck.h"
#include "EngineStandIns.h"
#include "KxRecorder.h"
#include "MotionEngine.h"
#include "ServoCommand.h"

#include <QtTest>

#include <deque>
#include <utility>

namespace {

// One wire step of one channel at 9600 baud, and the most a channel at `speed` may move in it
// (+1 for the rounding to whole µs).
constexpr qint64 stepUs = 9375;
double oneStep(int speed) {
    return speed * double(stepUs) / 1e6 + 1;
}

// Empty when no two consecutive positions lie further apart than `most`; otherwise the first
// pair that does.
QString stepBeyond(const QList<int> &positions, double most) {
    for (qsizetype i = 1; i < positions.size(); ++i)
        if (std::abs(positions.at(i) - positions.at(i - 1)) > most)
            return QStringLiteral("step %1: %2 -> %3")
                .arg(i)
                .arg(positions.at(i - 1))
                .arg(positions.at(i));
    return {};
}

// An engine on port 1 of the stand-in with its own clock: channel 3 limited to 1000..2000 with
// the given speed and acceleration, channel 5 limited without them.
struct Rig {
    ListView view;
    ManualTicker ticker;
    int nextLine = 0;
    bool loop = false;
    qint64 nowUs = 1'000'000;
    MotionEngine engine;

    explicit Rig(ChannelMotion motion) {
        KxRecorder::reset();
        engine.channels().setLimits(3, ChannelLimits{1000, 2000, 1500});
        engine.channels().setMotion(3, motion);
        engine.channels().setLimits(5, ChannelLimits{1000, 2000, 1500});
        engine.attachRunner(view, ticker, nextLine, loop);
        engine.ramps().setClock([this] { return nowUs; });
        engine.connection().setClock([this] { return nowUs; });
        connect();
    }
    void connect() {
        KxRecorder::setInitResult(1, 0);
        KxRecorder::setDetectResult(1, 1);
        engine.connection().open(1, 9600);
    }
    // The ramps' wake-ups one wire step apart until every channel stands on its target; the
    // times of the texts sent, one a wake-up.
    void playOut(qint64 wakeUs = stepUs, int most = 100000) {
        for (int i = 0; i < most && engine.ramping(); ++i) {
            nowUs += wakeUs;
            engine.ramps().wake();
        }
    }
};

// Plays the ramps out over a 9600-baud wire as the library does: a text waits in its queue
// (counted in kx_pending()) until the wire takes it, its commands reach the board one 9-byte wire
// time after another, and it has left (KX_EVENT_LEFT, then KX_EVENT_READY) once its last command
// is handed over, as that one starts on the wire. The board's log as kxsim --timestamps writes
// it, a command a line, from the text `from` on; texts from `from` on must have been sent while
// holding (holdTexts()).
void holdTexts() {
    KxRecorder::setHolding(true);
}

QStringList playOverWire(Rig &rig, qsizetype from) {
    struct OnWire {
        uint32_t ticket = 0;
        qint64 leavesUs = 0;
    };
    QStringList log;
    qint64 wireFreeUs = rig.nowUs;
    std::deque<OnWire> waiting;
    qsizetype seen = from;
    KxRecorder::setHolding(true);
    const auto leaveDue = [&] {
        while (!waiting.empty() && rig.nowUs >= waiting.front().leavesUs) {
            const uint32_t ticket = waiting.front().ticket;
            waiting.pop_front();
            KxRecorder::setTicketWaiting(ticket, false);
            KxRecorder::notifyLeft(ticket);
            KxRecorder::notifyReady();
        }
    };
    const auto takeNew = [&] {
        const QStringList texts = sent();
        // Tickets go up by one a text taken.
        uint32_t ticket = KxRecorder::lastTicket() - uint32_t(texts.size() - seen) + 1;
        for (; seen < texts.size(); ++seen, ++ticket) {
            qint64 atUs = std::max(wireFreeUs, rig.nowUs);
            qint64 lastStartsUs = atUs;
            for (const AddressedCommand &command : addressedCommands(texts.at(seen))) {
                lastStartsUs = atUs;
                atUs += stepUs;
                log << QStringLiteral("%1 %2")
                           .arg(double(atUs) / 1000, 0, 'f', 3)
                           .arg(servoCommand(command.channel, command.position));
            }
            wireFreeUs = atUs;
            waiting.push_back({ticket, lastStartsUs});
        }
    };
    takeNew();
    for (int i = 0; i < 1'000'000 && (rig.engine.ramping() || !waiting.empty()); ++i) {
        rig.nowUs += 1000;
        leaveDue();
        takeNew();
        rig.engine.ramps().wake();
        takeNew();
    }
    KxRecorder::setHolding(false);
    return log;
}

enum class Source { Slider, Typed, Positions, ListLine };

MotionEngine::Outcome sendFrom(Rig &rig, Source source, int channel, int position) {
    switch (source) {
    case Source::Slider:
        return rig.engine.moveChannel(channel, position);
    case Source::Typed:
        return rig.engine.sendTyped(servoCommand(channel, position));
    case Source::Positions:
        return rig.engine.sendPositions({{channel, position}});
    case Source::ListLine:
        break;
    }
    return rig.engine.sendListText(servoCommand(channel, position));
}

} // namespace

Q_DECLARE_METATYPE(Source)

class TestChannelRamps : public QObject {
    Q_OBJECT
private slots:
    void everySourceRamps_data();
    void everySourceRamps();
    void withoutSpeedAsBefore_data();
    void withoutSpeedAsBefore();
    void targetChangedMidRamp();
    void delayNeverBecomesAJump_data();
    void delayNeverBecomesAJump();
    void stepNotTaken_data();
    void stepNotTaken();
    void otherCommandsGoOutAtOnce();
    void leftAroundRampedFramesNeverJoins_data();
    void leftAroundRampedFramesNeverJoins();
    void timedLineStretched_data();
    void timedLineStretched();
    void rampsEndWithTheirBoard_data();
    void rampsEndWithTheirBoard();
    void recordingTakesTheTarget();
    void manyChannelsInOneText_data();
    void manyChannelsInOneText();
    void timedLineWaitsForTheRampsLastText();
};

// Channel 3 first stands at 1000 (the first command after connecting goes out as it is), then
// is sent to `target` from each source. Each wake-up is one wire step (9375 µs) after the one
// before, so the change between two texts, the first in-between's too, is the speed times that
// step at most.
void TestChannelRamps::everySourceRamps_data() {
    QTest::addColumn<Source>("source");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("expected"); // where it ends

    QTest::newRow("slider, speed") << Source::Slider << 1000 << 0 << 2000 << 2000;
    QTest::newRow("typed, speed") << Source::Typed << 1000 << 0 << 2000 << 2000;
    QTest::newRow("go home or a pose, speed") << Source::Positions << 1000 << 0 << 1500 << 1500;
    QTest::newRow("plain list line, speed") << Source::ListLine << 1000 << 0 << 2000 << 2000;
    QTest::newRow("slider, acceleration only") << Source::Slider << 0 << 4000 << 2000 << 2000;
    QTest::newRow("slider, both") << Source::Slider << 800 << 2000 << 2000 << 2000;
    QTest::newRow("shorter than the acceleration phase")
        << Source::Slider << 1000 << 500 << 1040 << 1040;
    QTest::newRow("downward") << Source::Typed << 2000 << 0 << 1000 << 1000;
    QTest::newRow("beyond the limit: clamped on every in-between")
        << Source::Typed << 3000 << 0 << 2500 << 2000;
}

void TestChannelRamps::everySourceRamps() {
    QFETCH(Source, source);
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, target);
    QFETCH(int, expected);
    Rig rig({speed, accel});
    const int start = target < 1500 ? 2000 : 1000;
    rig.engine.sendTyped(servoCommand(3, start));
    QCOMPARE(sent(), QStringList{servoCommand(3, start)});
    QVERIFY(!rig.engine.ramping());

    sendFrom(rig, source, 3, target);
    QVERIFY(rig.engine.ramping());
    rig.playOut();
    QVERIFY(!rig.engine.ramping());

    const QList<int> positions = positionsOf(3);
    QVERIFY2(positions.size() > 3, qPrintable(sent().join(' ')));
    QCOMPARE(positions.last(), expected);
    QCOMPARE(rig.engine.channels().position(3), expected);
    const double stepS = double(stepUs) / 1e6;
    double previousChange = 0;
    for (qsizetype i = 1; i < positions.size(); ++i) {
        const int p = positions.at(i);
        QVERIFY2(p >= 1000 && p <= 2000, qPrintable(QString::number(p)));
        const double change = positions.at(i) - positions.at(i - 1);
        // Rounding to whole µs adds at most 1 on either side.
        if (speed > 0)
            QVERIFY2(std::abs(change) <= speed * stepS + 1,
                     qPrintable(QStringLiteral("step %1: %2").arg(i).arg(change)));
        if (accel > 0)
            QVERIFY2(
                std::abs(change - previousChange) <= accel * stepS * stepS + 2,
                qPrintable(
                    QStringLiteral("step %1: %2 after %3").arg(i).arg(change).arg(previousChange)));
        previousChange = change;
    }
    // Every text carries channel 3 alone, the exact command.
    for (const QString &text : sent())
        QCOMPARE(addressedCommands(text).size(), 1);
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// A channel with limits but no speed, a channel not set up, and the first command to a limited
// channel after connecting all go out as one command, as before.
void TestChannelRamps::withoutSpeedAsBefore_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("sentBefore");
    QTest::newRow("limits, no speed") << 5 << true;
    QTest::newRow("not set up") << 9 << true;
    QTest::newRow("first command after connecting") << 3 << false;
}

void TestChannelRamps::withoutSpeedAsBefore() {
    QFETCH(int, channel);
    QFETCH(bool, sentBefore);
    Rig rig({1000, 0});
    if (sentBefore)
        rig.engine.moveChannel(channel, 1000);
    rig.engine.moveChannel(channel, 2000);
    QVERIFY(!rig.engine.ramping());
    QCOMPARE(sent().last(), servoCommand(channel, 2000));
    QCOMPARE(sent().size(), sentBefore ? 2 : 1);

    // Connected afresh, the limited channel's first command again goes out as it is.
    rig.engine.moveChannel(3, 1000);
    rig.engine.connection().close();
    rig.connect();
    KxRecorder::reset();
    rig.connect();
    rig.engine.moveChannel(3, 2000);
    QVERIFY(!rig.engine.ramping());
    QCOMPARE(sent(), QStringList{servoCommand(3, 2000)});
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// A new target mid-ramp starts from where the ramp stands, at the speed it has: no jump, and the
// channel ends on the newest target.
void TestChannelRamps::targetChangedMidRamp() {
    Rig rig({1000, 4000});
    rig.engine.moveChannel(3, 1000);
    rig.engine.moveChannel(3, 2000);
    rig.playOut(stepUs, 40);
    QVERIFY(rig.engine.ramping());
    const int reached = positionsOf(3).last();
    QVERIFY(reached > 1000 && reached < 2000);
    rig.engine.moveChannel(3, 1200);
    rig.playOut();
    const QList<int> positions = positionsOf(3);
    QCOMPARE(positions.last(), 1200);
    for (qsizetype i = 1; i < positions.size(); ++i)
        QVERIFY(std::abs(positions.at(i) - positions.at(i - 1)) <= oneStep(1000));
    // It went on upward a little while braking, then came back.
    QVERIFY(*std::max_element(positions.cbegin(), positions.cend()) > reached);
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// The ramps' clock stands still while nothing could go out: a wake-up half a second late, or an
// in-between that waits that long in the library's queue, and the next text still carries one
// wire step of travel; the exact target never overtakes a waiting in-between. The move ends
// later by the delay.
void TestChannelRamps::delayNeverBecomesAJump_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<bool>("wireHeld");  // else the wake-up comes late
    QTest::addColumn<int>("delayAfter"); // wake-ups before the delay

    QTest::newRow("speed, late wake-up") << 1000 << 0 << false << 10;
    QTest::newRow("speed, wire held") << 1000 << 0 << true << 10;
    QTest::newRow("both, late wake-up while speeding up") << 1000 << 4000 << false << 5;
    QTest::newRow("both, wire held while speeding up") << 1000 << 4000 << true << 5;
    QTest::newRow("speed, late past the ramp's end") << 1000 << 0 << false << 100;
    QTest::newRow("speed, wire held past the ramp's end: the target waits")
        << 1000 << 0 << true << 100;
}

void TestChannelRamps::delayNeverBecomesAJump() {
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(bool, wireHeld);
    QFETCH(int, delayAfter);
    Rig rig({speed, accel});
    rig.engine.moveChannel(3, 1000);
    rig.engine.moveChannel(3, 2000);
    rig.playOut(stepUs, delayAfter);
    QVERIFY(rig.engine.ramping());
    const qint64 startedUs = rig.nowUs - delayAfter * stepUs;

    constexpr qint64 delayUs = 500'000;
    if (wireHeld) {
        const uint32_t waiting = KxRecorder::lastTicket();
        KxRecorder::setTicketWaiting(waiting, true);
        const qsizetype before = sent().size();
        for (qint64 waited = 0; waited < delayUs; waited += 1000) {
            rig.nowUs += 1000;
            rig.engine.ramps().wake();
        }
        QCOMPARE(sent().size(), before);
        KxRecorder::setTicketWaiting(waiting, false);
    } else {
        rig.nowUs += delayUs;
    }
    rig.playOut();
    QVERIFY(!rig.engine.ramping());

    const QList<int> positions = positionsOf(3);
    QCOMPARE(positions.last(), 2000);
    const QString beyond = stepBeyond(positions, oneStep(speed));
    QVERIFY2(beyond.isEmpty(), qPrintable(beyond));
    // 1000 µs at 1000 µs/s takes a second, and the delay on top of that (within a step or two).
    QVERIFY2(rig.nowUs - startedUs >= 1'000'000 + delayUs - 2 * stepUs,
             qPrintable(QString::number(rig.nowUs - startedUs)));
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// A step the library does not take never counts as reached. Queue full: the ramps stop where the
// last text taken put the channel, and the next move starts there. The board lost inside the
// send: every position is forgotten, and the ramps never say they settled. The first in-between
// has no text before it to wait for, so it meets the failure in the send itself.
void TestChannelRamps::stepNotTaken_data() {
    QTest::addColumn<bool>("lost"); // else the queue is full
    QTest::addColumn<int>("stepsBefore");
    QTest::newRow("queue full, first in-between") << false << 0;
    QTest::newRow("queue full, mid-ramp") << false << 10;
    QTest::newRow("board lost, first in-between") << true << 0;
    QTest::newRow("board lost, mid-ramp") << true << 10;
}

void TestChannelRamps::stepNotTaken() {
    QFETCH(bool, lost);
    QFETCH(int, stepsBefore);
    Rig rig({1000, 0});
    QSignalSpy settled(&rig.engine, &MotionEngine::rampsSettled);
    rig.engine.moveChannel(3, 1000);
    const auto failNext = [lost] {
        if (lost)
            KxRecorder::setDeviceGone(true);
        else
            KxRecorder::setQueueFull(true);
    };
    // The position of the last text taken before the failure.
    int taken = 1000;
    if (stepsBefore == 0)
        failNext();
    rig.engine.moveChannel(3, 2000);
    if (stepsBefore > 0) {
        rig.playOut(stepUs, stepsBefore);
        taken = positionsOf(3).last();
        QVERIFY(taken > 1000);
        failNext();
        rig.playOut(stepUs, 1);
    }
    KxRecorder::setDeviceGone(false);
    KxRecorder::setQueueFull(false);
    QVERIFY(!rig.engine.ramping());
    QVERIFY(settled.isEmpty());
    const qsizetype before = sent().size();
    rig.playOut();
    QCOMPARE(sent().size(), before);
    if (lost) {
        QVERIFY(!rig.engine.ramps().known(3));
        return;
    }
    QCOMPARE(rig.engine.ramps().position(3), taken);
    // The next move ramps from the last position the board was given.
    rig.engine.moveChannel(3, stepsBefore == 0 ? 1200 : 1000);
    QVERIFY(rig.engine.ramping());
    rig.playOut();
    const QList<int> after = positionsOf(3, sent().mid(before));
    QVERIFY(!after.isEmpty());
    QVERIFY2(std::abs(after.first() - taken) <= oneStep(1000),
             qPrintable(QStringLiteral("%1 after %2").arg(after.first()).arg(taken)));
    QCOMPARE(after.last(), stepsBefore == 0 ? 1200 : 1000);
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// The ramped channel leaves the text; the rest goes out at once, as it stands.
void TestChannelRamps::otherCommandsGoOutAtOnce() {
    Rig rig({1000, 0});
    rig.engine.moveChannel(3, 1000);
    KxRecorder::reset();
    rig.connect();
    rig.engine.moveChannel(3, 1000); // known again on the new connection
    const MotionEngine::Outcome out =
        rig.engine.sendTyped(QStringLiteral("#05P1800!#03P2000!#09P0700!"));
    QCOMPARE(out.text, QStringLiteral("#05P1800!#03P2000!#09P0700!"));
    QCOMPARE(sent().at(1), QStringLiteral("#05P1800!#09P0700!"));
    QVERIFY(out.ticket != 0);
    rig.playOut();
    QCOMPARE(positionsOf(3).last(), 2000);
    QCOMPARE(positionsOf(5), QList<int>{1800});
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// Taking a ramped command out of a text must not join what stood around it into a frame the
// board would not have read: a "#05P2" left open before it ends at the ramped frame's "#", so an
// empty frame takes that place. A frame joined across texts into a position for the ramped
// channel would jump it there: refused.
void TestChannelRamps::leftAroundRampedFramesNeverJoins_data() {
    QTest::addColumn<QString>("before"); // sent first, when not empty
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wire"); // what goes out at once for `text`
    QTest::addColumn<bool>("refused");
    QTest::newRow("open frame before it in the text") << ""
                                                      << "#05P2#03P1500!400!"
                                                      << "#05P2#!400!" << false;
    QTest::newRow("open frame in the text before") << "#05P2"
                                                   << "#03P1500!400!"
                                                   << "#!400!" << false;
    QTest::newRow("closed frames around it: nothing added") << ""
                                                            << "#05P1800!#03P1500!#09P0700!"
                                                            << "#05P1800!#09P0700!" << false;
    QTest::newRow("garbage after a closed frame stays") << ""
                                                        << "#05P1800!#03P1500!400!"
                                                        << "#05P1800!400!" << false;
    QTest::newRow("joined across texts into the ramped channel") << "#03P2"
                                                                 << "000!"
                                                                 << "" << true;
}

void TestChannelRamps::leftAroundRampedFramesNeverJoins() {
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QString, wire);
    QFETCH(bool, refused);
    Rig rig({1000, 0});
    rig.engine.moveChannel(3, 1000); // known: it ramps from here
    if (!before.isEmpty())
        rig.engine.sendTyped(before);
    const qsizetype already = sent().size();
    const MotionEngine::Outcome out = rig.engine.sendTyped(text);
    QCOMPARE(out.refused != MotionEngine::Refusal::None, refused);
    if (refused) {
        QCOMPARE(out.refusedChannel, 3);
        QCOMPARE(sent().size(), already);
        return;
    }
    QCOMPARE(sent().value(already), wire);
    // What the board reads: no position for channel 5 beyond its limits, whatever was joined.
    for (const AddressedCommand &command : addressedCommands(sent().join(QString())))
        if (command.channel == 5)
            QVERIFY2(command.position >= 1000 && command.position <= 2000,
                     qPrintable(sent().join(' ')));
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// A timed line too short for the speed takes the least time that keeps within it (on the cosine
// ease: pi d / 2v), at most 60000 ms, and says so; a long enough T is kept.
void TestChannelRamps::timedLineStretched_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<bool>("stopDroppedFirst"); // Stop dropped a waiting text before the line
    QTest::newRow("long enough") << 1000 << 0 << "#03P2000!T2000" << 2000 << false;
    QTest::newRow("speed") << 1000 << 0 << "#03P2000!T100" << 1571 << false;
    QTest::newRow("acceleration") << 0 << 1000 << "#03P2000!T100" << 2222 << false;
    QTest::newRow("the lowest speed, well within 60 s")
        << 60 << 0 << "#03P2000!T100" << 26180 << false;
    QTest::newRow("a channel without speed beside")
        << 1000 << 0 << "#05P2000!#03P2000!T100" << 1571 << false;
    // What left stays known: the line starts there and is stretched as ever.
    QTest::newRow("after Stop dropped a waiting text")
        << 1000 << 0 << "#03P2000!T100" << 1571 << true;
}

void TestChannelRamps::timedLineStretched() {
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(QString, line);
    QFETCH(int, durationMs);
    QFETCH(bool, stopDroppedFirst);
    Rig rig({speed, accel});
    rig.engine.moveChannel(3, 1000);
    rig.engine.moveChannel(5, 1000);
    if (stopDroppedFirst) {
        KxRecorder::setPending(9);
        rig.engine.stopAll();
    }
    QSignalSpy stretched(&rig.engine, &MotionEngine::timedLineStretched);
    rig.view.lines = {line};
    rig.engine.runner().start();
    rig.engine.runner().tick();
    QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::Finishing);
    if (durationMs == 2000) {
        QVERIFY(stretched.isEmpty());
    } else {
        QCOMPARE(stretched.size(), 1);
        QCOMPARE(stretched.at(0).at(0).toInt(), 0);
        QCOMPARE(stretched.at(0).at(1).toInt(), 100);
        QCOMPARE(stretched.at(0).at(2).toInt(), durationMs);
    }
    rig.engine.stopAll();
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// A timed line takes over channel 3's ramp while the ramp's last text still waits in the
// library's queue: its first step waits until that text has left (the library would otherwise
// take the step for the newer position of the same channel and drop the ramp's), then goes.
void TestChannelRamps::timedLineWaitsForTheRampsLastText() {
    Rig rig({2000, 1000});
    rig.engine.moveChannel(3, 1000);
    rig.engine.moveChannel(3, 2000);
    rig.playOut(stepUs, 20);
    QVERIFY(rig.engine.ramping());
    const uint32_t waiting = KxRecorder::lastTicket();
    KxRecorder::setTicketWaiting(waiting, true);
    const qsizetype before = sent().size();
    rig.view.lines = {QStringLiteral("#03P1800!T100")};
    rig.engine.runner().start();
    rig.engine.runner().tick();
    QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::Finishing);
    QCOMPARE(sent().size(), before);
    KxRecorder::setTicketWaiting(waiting, false);
    QTRY_VERIFY(sent().size() > before);
    rig.engine.stopAll();
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

void TestChannelRamps::rampsEndWithTheirBoard_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("stop") << "stop";
    QTest::newRow("stop, a waiting text dropped") << "stop, dropped";
    QTest::newRow("lost") << "lost";
    QTest::newRow("disconnect") << "disconnect";
}

void TestChannelRamps::rampsEndWithTheirBoard() {
    QFETCH(QString, how);
    Rig rig({1000, 0});
    rig.engine.moveChannel(3, 1000);
    rig.engine.moveChannel(3, 2000);
    rig.playOut(stepUs, 10);
    QVERIFY(rig.engine.ramping());
    const bool stopped = how.startsWith(QLatin1String("stop"));
    const bool dropped = how.endsWith(QLatin1String("dropped"));
    if (stopped) {
        if (dropped)
            KxRecorder::setPending(9);
        rig.engine.stopAll();
    } else if (how == QLatin1String("lost")) {
        KxRecorder::setDeviceGone(true);
        rig.engine.connection().checkDevice();
        KxRecorder::setDeviceGone(false);
    } else {
        rig.engine.connection().close();
    }
    QVERIFY(!rig.engine.ramping());
    const qsizetype before = sent().size();
    rig.playOut();
    QTest::qWait(50);
    QCOMPARE(sent().size(), before);
    // After Stop the channel's place is still known: the next move ramps from there, also when
    // Stop dropped a text that waited (what left the wire counts, what was dropped never).
    if (stopped) {
        const qsizetype stoodAt = positionsOf(3).size() - 1;
        rig.engine.moveChannel(3, 1000);
        QVERIFY(rig.engine.ramping());
        rig.playOut(stepUs, 3);
        const QList<int> positions = positionsOf(3);
        QVERIFY(positions.size() > stoodAt + 1);
        for (qsizetype i = stoodAt + 1; i < positions.size(); ++i)
            QVERIFY2(std::abs(positions.at(i) - positions.at(i - 1)) <= oneStep(1000),
                     qPrintable(sent().join(' ')));
    }
    Q_UNUSED(dropped);
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// A recording keeps what the user asked for, not the in-betweens.
void TestChannelRamps::recordingTakesTheTarget() {
    Rig rig({1000, 0});
    rig.engine.moveChannel(3, 1000);
    QSignalSpy lines(&rig.engine.recording(), &MotionRecording::lineRecorded);
    ChannelPose pose{};
    pose.fill(1500);
    pose[3] = 1000;
    rig.engine.recording().start(pose);
    rig.engine.moveChannel(3, 1800);
    rig.playOut(stepUs, 5);
    QVERIFY(rig.engine.channels().position(3) < 1800);
    rig.engine.recording().stop();
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().at(0).toString().startsWith(servoCommand(3, 1800)),
             qPrintable(lines.last().at(0).toString()));
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// One typed text moves channel 0 (at its speed, no acceleration) and `others` more channels
// with their own limits. However long the text of all of them takes on the wire, each channel's
// successive positions at the board keep its speed over the time since its position before (one
// servo frame at most) and its acceleration, and each ends on its target.
void TestChannelRamps::manyChannelsInOneText_data() {
    QTest::addColumn<int>("others");
    QTest::addColumn<int>("speed"); // the others'
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("distance");

    QTest::newRow("fifteen more, slow to speed up") << 15 << 0 << 3 << 10;
    QTest::newRow("one more as fast") << 1 << 5000 << 0 << 800;
    QTest::newRow("three more with both") << 3 << 2000 << 20000 << 400;
    QTest::newRow("fifteen more with both") << 15 << 2000 << 20000 << 200;
}

void TestChannelRamps::manyChannelsInOneText() {
    QFETCH(int, others);
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(int, distance);
    Rig rig({5000, 0});
    QString start;
    QString targets;
    for (int channel = 0; channel <= others; ++channel) {
        rig.engine.channels().setLimits(channel, ChannelLimits{500, 2500, 1500});
        rig.engine.channels().setMotion(channel, channel == 0 ? ChannelMotion{5000, 0}
                                                              : ChannelMotion{speed, accel});
        start += servoCommand(channel, 1500);
        targets += servoCommand(channel, channel == 0 ? 2300 : 1500 + distance);
    }
    const qsizetype from = sent().size();
    holdTexts();
    rig.engine.sendTyped(start);
    rig.engine.sendTyped(targets);
    const QStringList log = playOverWire(rig, from);
    QVERIFY(!rig.engine.ramping());
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
    for (int channel = 0; channel <= others; ++channel) {
        const QList<LoggedPosition> positions = loggedPositions(log, channel);
        QVERIFY2(!positions.isEmpty(), qPrintable(QString::number(channel)));
        QCOMPARE(positions.last().position, channel == 0 ? 2300 : 1500 + distance);
        const QString breach = channel == 0 ? limitBreach(positions, BoardLimits{5000, 0}, 0)
                                            : limitBreach(positions, BoardLimits{speed, accel}, 0);
        QVERIFY2(breach.isEmpty(),
                 qPrintable(QStringLiteral("channel %1, %2").arg(channel).arg(breach)));
    }
}

QTEST_GUILESS_MAIN(TestChannelRamps)
#include "test_channel_ramps.moc"
