// The motion engine's rules, as tables: nothing leaves beyond a set-up channel's limits in any
// form or from any source, limits that cannot be read refuse every position, a refused line never
// traps the runner, a timed line lasts its T and starts from what was commanded, and Stop, a lost
// board and Disconnect end every move.
#include "EngineStandIns.h"
#include "KxRecorder.h"
#include "MotionEngine.h"
#include "ServoCommand.h"

#include <QtTest>

#include <algorithm>

namespace {

// An engine connected on port 1 of the stand-in, channel 3 limited to 1000..2000 (home 1500).
struct Rig {
    ListView view;
    ManualTicker ticker;
    int nextLine = 0;
    bool loop = false;
    MotionEngine engine;

    explicit Rig(bool connect = true) {
        KxRecorder::reset();
        engine.channels().setLimits(3, ChannelLimits{1000, 2000, 1500});
        engine.attachRunner(view, ticker, nextLine, loop);
        if (connect) {
            KxRecorder::setInitResult(1, 0);
            KxRecorder::setDetectResult(1, 1);
            engine.connection().open(1, 9600);
        }
    }
    void run(const QStringList &lines) {
        view.lines = lines;
        engine.runner().start();
    }
    void tick() { engine.runner().tick(); }

    // The ramps and the connection's governor on one clock of the test's, so each text is one
    // wire step apart on both: what the governor judges is what the ramps planned.
    qint64 nowUs = 1'000'000;
    void shareClock() {
        engine.ramps().setClock([this] { return nowUs; });
        engine.connection().setClock([this] { return nowUs; });
    }
    // The ramps woken one wire step (one command at 9600 baud) apart until `done`; false when it
    // never is.
    template <typename Done> bool stepUntil(Done done, int most = 10000) {
        for (int i = 0; i < most && !done(); ++i) {
            nowUs += 9375;
            engine.ramps().wake();
        }
        return done();
    }
};

} // namespace

Q_DECLARE_METATYPE(MotionEngine::Refusal)

class TestMotionEngine : public QObject {
    Q_OBJECT
private slots:
    void limitsHoldWhateverTheForm_data();
    void limitsHoldWhateverTheForm();
    void unknownLimitsRefuse_data();
    void unknownLimitsRefuse();
    void refusedLineIsSkipped_data();
    void refusedLineIsSkipped();
    void splitFrameIsHeldToTheLimits_data();
    void splitFrameIsHeldToTheLimits();
    void malformedTimedLineIsNamed_data();
    void malformedTimedLineIsNamed();
    void timedLineStartsFromCommanded_data();
    void timedLineStartsFromCommanded();
    void timedLineLastsItsOwnTime();
    void movesEndWithTheirBoard_data();
    void movesEndWithTheirBoard();
    void slidersFollowWhatWasCommanded();
    void narrowedLimitsKeepTheSpeed_data();
    void narrowedLimitsKeepTheSpeed();
    void setupChangeDropsWhatWaits();
    void loweredAccelKeepsTheLimits();
};

// Source: "typed" (Test), "list" (a list line), "slider" and "pose" (channel position).
void TestMotionEngine::limitsHoldWhateverTheForm_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("clamped");
    QTest::newRow("typed, above the limit") << "typed"
                                            << "#03P2500!"
                                            << "#03P2000!" << true;
    QTest::newRow("typed, inside other text") << "typed"
                                              << "ab#03P2400!cd"
                                              << "ab#03P2000!cd" << true;
    QTest::newRow("typed, after an unfinished frame") << "typed"
                                                      << "#03#03P2400!"
                                                      << "#03#03P2000!" << true;
    // Frames the board ignores stay as they are, and ignored: clamped, each would be a move.
    QTest::newRow("typed, above 2500") << "typed"
                                       << "#03P2600!"
                                       << "#03P2600!" << false;
    QTest::newRow("typed, below 500") << "typed"
                                      << "#03P0400!"
                                      << "#03P0400!" << false;
    QTest::newRow("typed, one-digit channel") << "typed"
                                              << "#3P2600!"
                                              << "#3P2600!" << false;
    QTest::newRow("typed, small p") << "typed"
                                    << "#03p0900!"
                                    << "#03p0900!" << false;
    QTest::newRow("typed, five digits") << "typed"
                                        << "#03P12345!"
                                        << "#03P12345!" << false;
    QTest::newRow("list, an ignored frame beside a command") << "list"
                                                             << "#3P2600!#03P2400!"
                                                             << "#3P2600!#03P2000!" << true;
    QTest::newRow("typed, within the limits") << "typed"
                                              << "#03P1500!"
                                              << "#03P1500!" << false;
    QTest::newRow("typed, channel not set up") << "typed"
                                               << "#04P2600!"
                                               << "#04P2600!" << false;
    QTest::newRow("typed, not a position") << "typed"
                                           << "#03X2600!"
                                           << "#03X2600!" << false;
    QTest::newRow("list, two commands") << "list"
                                        << "#03P2400!#04P1000!"
                                        << "#03P2000!#04P1000!" << true;
    QTest::newRow("list, timed text sent as it stands") << "list"
                                                        << "#03P0600!T0800"
                                                        << "#03P1000!T0800" << true;
    QTest::newRow("slider") << "slider"
                            << "3 2400"
                            << "#03P2000!" << true;
    QTest::newRow("slider, channel not set up") << "slider"
                                                << "4 2400"
                                                << "#04P2400!" << false;
    QTest::newRow("pose") << "pose"
                          << "3 600"
                          << "#03P1000!" << true;
}

void TestMotionEngine::limitsHoldWhateverTheForm() {
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QString, out);
    QFETCH(bool, clamped);
    Rig rig;
    MotionEngine::Outcome outcome;
    const QStringList words = text.split(u' ');
    if (source == QLatin1String("typed"))
        outcome = rig.engine.sendTyped(text);
    else if (source == QLatin1String("list"))
        outcome = rig.engine.sendListText(text);
    else if (source == QLatin1String("slider"))
        outcome = rig.engine.moveChannel(words[0].toInt(), words[1].toInt());
    else
        outcome = rig.engine.sendPositions({{words[0].toInt(), words[1].toInt()}});
    QCOMPARE(outcome.refused, MotionEngine::Refusal::None);
    QCOMPARE(outcome.text, out);
    QCOMPARE(outcome.clamped, clamped);
    QCOMPARE(sent(), QStringList{out});
    QVERIFY(outcome.ticket != 0);
}

// Channel 5's stored limits could not be read: no position goes to it, in any form, until the
// user has chosen (clearLimitsUnknown); other channels are not held up.
void TestMotionEngine::unknownLimitsRefuse_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<MotionEngine::Refusal>("refusal");
    const auto unknown = MotionEngine::Refusal::LimitsUnknown;
    const auto none = MotionEngine::Refusal::None;
    QTest::newRow("typed") << "typed"
                           << "#05P1500!" << unknown;
    QTest::newRow("typed, another spelling") << "typed"
                                             << "#5P1500!" << unknown;
    QTest::newRow("list, beside a known channel") << "list"
                                                  << "#04P1500!#05P1500!" << unknown;
    QTest::newRow("slider") << "slider"
                            << "5 1500" << unknown;
    QTest::newRow("pose") << "pose"
                          << "5 1500" << unknown;
    QTest::newRow("another channel") << "typed"
                                     << "#04P1500!" << none;
    QTest::newRow("no position") << "typed"
                                 << "#?!" << none;
}

void TestMotionEngine::unknownLimitsRefuse() {
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(MotionEngine::Refusal, refusal);
    Rig rig;
    rig.engine.setLimitsUnknown({5});
    const QStringList words = text.split(u' ');
    const auto send = [&] {
        if (source == QLatin1String("typed"))
            return rig.engine.sendTyped(text);
        if (source == QLatin1String("list"))
            return rig.engine.sendListText(text);
        if (source == QLatin1String("slider"))
            return rig.engine.moveChannel(words[0].toInt(), words[1].toInt());
        return rig.engine.sendPositions({{words[0].toInt(), words[1].toInt()}});
    };
    const MotionEngine::Outcome outcome = send();
    QCOMPARE(outcome.refused, refusal);
    if (refusal == MotionEngine::Refusal::None) {
        QCOMPARE(sent().size(), 1);
        return;
    }
    QCOMPARE(outcome.refusedChannel, 5);
    QCOMPARE(sent(), QStringList{});
    QCOMPARE(rig.engine.channels().position(5), 500);
    // The user chose (set the channels up afresh): positions go out again.
    rig.engine.clearLimitsUnknown();
    QCOMPARE(send().refused, MotionEngine::Refusal::None);
    QCOMPARE(sent().size(), 1);
}

// A line the engine refuses is skipped with one report; the run goes on, and a later Run does
// not start on it.
void TestMotionEngine::refusedLineIsSkipped_data() {
    QTest::addColumn<QString>("refused");
    QTest::addColumn<MotionEngine::Refusal>("why");
    QTest::newRow("a NUL byte") << QStringLiteral("#01P") + QChar(0) + QStringLiteral("1100!")
                                << MotionEngine::Refusal::NulByte;
    QTest::newRow("unknown limits") << "#05P1100!" << MotionEngine::Refusal::LimitsUnknown;
    QTest::newRow("unknown limits, timed")
        << "#05P1100!T500" << MotionEngine::Refusal::LimitsUnknown;
}

void TestMotionEngine::refusedLineIsSkipped() {
    QFETCH(QString, refused);
    QFETCH(MotionEngine::Refusal, why);
    Rig rig;
    rig.engine.setLimitsUnknown({5});
    QSignalSpy reports(&rig.engine, &MotionEngine::lineRefused);
    rig.run({"#00P1000!", refused, "#02P1200!"});
    for (int i = 0; i < 3; ++i)
        rig.tick();
    QCOMPARE(sent(), (QStringList{"#00P1000!", "#02P1200!"}));
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).at(0).toInt(), 1);
    QCOMPARE(reports.at(0).at(1).value<MotionEngine::Refusal>(), why);
    QCOMPARE(rig.view.endings, 1);
    QCOMPARE(rig.nextLine, 0);
}

// The board reads a frame left open by one text as running on into the next: a text that would
// finish it beyond a set-up channel's limits is refused (typed, or a list line the runner skips
// with one report); within the limits, for a channel not set up, into a frame the board ignores,
// or once a new frame has begun, texts go as they stand.
void TestMotionEngine::splitFrameIsHeldToTheLimits_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("refused"); // the index of the refused text; -1 for none
    QTest::newRow("finishes beyond the limits") << "typed" << QStringList{"#03P2", "400!"} << 1;
    QTest::newRow("over three texts") << "typed" << QStringList{"#0", "3P2", "400!"} << 2;
    // The board ignores the frame they make: nothing moves, nothing to refuse.
    QTest::newRow("into a frame the board ignores")
        << "typed" << QStringList{"#3p0", "2400!"} << -1;
    QTest::newRow("a list line") << "list" << QStringList{"#03P2", "400!", "#02P1200!"} << 1;
    QTest::newRow("within the limits") << "typed" << QStringList{"#03P1", "400!"} << -1;
    QTest::newRow("a new frame begins") << "typed" << QStringList{"#03P2", "#04P2400!"} << -1;
    QTest::newRow("a channel not set up") << "typed" << QStringList{"#04P2", "400!"} << -1;
    QTest::newRow("refused, the frame stays open for the next")
        << "typed" << QStringList{"#03P2", "400!", "000!"} << 1;
}

void TestMotionEngine::splitFrameIsHeldToTheLimits() {
    QFETCH(QString, source);
    QFETCH(QStringList, texts);
    QFETCH(int, refused);
    Rig rig;
    QSignalSpy reports(&rig.engine, &MotionEngine::lineRefused);
    QStringList expected = texts;
    if (refused >= 0)
        expected.removeAt(refused);
    if (source == u"list") {
        rig.run(texts);
        for (qsizetype i = 0; i < texts.size(); ++i)
            rig.tick();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.at(0).at(0).toInt(), refused);
        QCOMPARE(reports.at(0).at(1).value<MotionEngine::Refusal>(),
                 MotionEngine::Refusal::SplitFrame);
        QCOMPARE(reports.at(0).at(2).toInt(), 3);
    } else {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const MotionEngine::Outcome out = rig.engine.sendTyped(texts.at(i));
            QCOMPARE(out.refused, i == refused ? MotionEngine::Refusal::SplitFrame
                                               : MotionEngine::Refusal::None);
            if (i == refused)
                QCOMPARE(out.refusedChannel, 3);
        }
    }
    QCOMPARE(sent(), expected);
}

// A line shaped like a timed line whose T is not a duration is named and sent as it stands; the
// timed line after it starts where it left the channel, not with a jump.
void TestMotionEngine::malformedTimedLineIsNamed_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("named");
    QTest::newRow("leading zero") << "#00P1000!T0800" << true;
    QTest::newRow("zero") << "#00P1000!T0" << true;
    QTest::newRow("too long") << "#00P1000!T99999" << true;
    QTest::newRow("nothing after T") << "#00P1000!T" << true;
    QTest::newRow("a plain line") << "#00P1000!" << false;
    QTest::newRow("not position commands") << "hello T0800" << false;
}

void TestMotionEngine::malformedTimedLineIsNamed() {
    QFETCH(QString, line);
    QFETCH(bool, named);
    Rig rig;
    QSignalSpy malformed(&rig.engine, &MotionEngine::malformedTimedLine);
    rig.run({line, "#00P2000!T300"});
    rig.tick();
    QCOMPARE(sent(), QStringList{line});
    QCOMPARE(malformed.size(), named ? 1 : 0);
    if (named) {
        QCOMPARE(malformed.at(0).at(0).toInt(), 0);
        QCOMPARE(malformed.at(0).at(1).toString(), line);
    }
    if (!line.startsWith(u'#'))
        return;
    rig.tick();
    QTRY_COMPARE(rig.engine.runnerState(), SequenceRunner::State::Idle);
    const QList<int> channel0 = positionsOf(0);
    QVERIFY2(channel0.size() > 3, "the timed line moved in steps");
    QCOMPARE(channel0.front(), 1000);
    QCOMPARE(channel0.back(), 2000);
    for (qsizetype i = 1; i < channel0.size(); ++i)
        QVERIFY(channel0[i] >= channel0[i - 1]);
}

// One position truth: a timed line after a clamped plain line starts from where the channel was
// really sent, the window's way (from the model) and the player's (from what was sent).
void TestMotionEngine::timedLineStartsFromCommanded_data() {
    QTest::addColumn<bool>("fromModel");
    QTest::newRow("window") << true;
    QTest::newRow("player") << false;
}

void TestMotionEngine::timedLineStartsFromCommanded() {
    QFETCH(bool, fromModel);
    Rig rig;
    rig.engine.setStartFromModel(fromModel);
    rig.run({"#03P2500!", "#03P1000!T400"});
    rig.tick();
    QCOMPARE(sent(), QStringList{"#03P2000!"});
    QCOMPARE(rig.engine.channels().position(3), 2000);
    rig.tick();
    QTRY_COMPARE(rig.engine.runnerState(), SequenceRunner::State::Idle);
    const QList<int> channel3 = positionsOf(3);
    QVERIFY(channel3.size() > 3);
    QCOMPARE(channel3.back(), 1000);
    // Planned from 2000: no step stands still at the limit, every one moves toward 1000.
    QCOMPARE(channel3.count(2000), 1);
    for (qsizetype i = 1; i < channel3.size(); ++i)
        QVERIFY2(channel3[i] <= channel3[i - 1], qPrintable(QString::number(channel3[i])));
}

// A timed line lasts its T: the next line follows when the move ends, not at the next tick
// (the interval here is a minute), and the runner keeps its state as one value meanwhile.
void TestMotionEngine::timedLineLastsItsOwnTime() {
    Rig rig;
    rig.run({"#00P1000!T200", "#01P1100!"});
    QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::Ticking);
    rig.tick();
    QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::InMove);
    QTRY_VERIFY(sent().contains(QStringLiteral("#01P1100!")));
    QCOMPARE(sent().back(), QStringLiteral("#01P1100!"));
    QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::Idle);
}

// Stop, a lost board, a stalled board and Disconnect end the move at once; nothing of it
// reaches the next connection.
void TestMotionEngine::movesEndWithTheirBoard_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("stop") << "stop";
    QTest::newRow("lost") << "lost";
    QTest::newRow("stalled") << "stalled";
    QTest::newRow("disconnect") << "disconnect";
}

void TestMotionEngine::movesEndWithTheirBoard() {
    QFETCH(QString, how);
    Rig rig;
    rig.engine.setStartFromModel(true);
    rig.engine.connection().setStallLimitMs(100);
    rig.run({"#00P2500!T5000", "#01P1100!"});
    rig.tick();
    QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::InMove);
    QTRY_VERIFY(sent().size() > 2);
    if (how == QLatin1String("stop")) {
        rig.engine.stopAll();
    } else if (how == QLatin1String("lost")) {
        KxRecorder::setDeviceGone(true);
        rig.engine.connection().checkDevice();
    } else if (how == QLatin1String("stalled")) {
        KxRecorder::setStalledMs(150);
        rig.engine.connection().checkDevice();
    } else {
        rig.engine.connection().close();
    }
    QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::Idle);
    QVERIFY(!rig.engine.runner().motion().moving());
    KxRecorder::setDeviceGone(false);
    KxRecorder::setStalledMs(0);
    if (!rig.engine.connection().isConnected())
        QVERIFY(rig.engine.connection().open(1, 9600));
    const qsizetype before = sent().size();
    QTest::qWait(100);
    QCOMPARE(sent().size(), before);
}

// What the engine commands is what the views show: a list line moves the channel's position; a
// frame the board ignores moves nothing.
void TestMotionEngine::slidersFollowWhatWasCommanded() {
    Rig rig;
    QSignalSpy shown(&rig.engine, &MotionEngine::positionsCommanded);
    rig.engine.sendListText(QStringLiteral("#03P2400!#07P0900!#3P0600!xx"));
    QCOMPARE(shown.size(), 1);
    const auto positions = shown.at(0).at(0).value<QList<ChannelPosition>>();
    QCOMPARE(positions, (QList<ChannelPosition>{{3, 2000}, {7, 900}}));
    QCOMPARE(rig.engine.channels().position(3), 2000);
    QCOMPARE(rig.engine.channels().position(7), 900);
}

// The most channel 3 may move from one text to the next at `speed` (µs/s): one wire step of one
// command at 9600 baud, +1 for the rounding.
double oneStep(int speed) {
    return speed * (9 * 10.0 / 9600) + 1;
}

// Channel 3 (1000..2500, 5000 µs/s) stands or moves above 2000 when its maximum is lowered to
// 2000: it comes back within the new limits at its speed, never in one jump. Where the ramps'
// last in-between still waited, it is dropped and the way back starts where the one before put
// the channel; a timed move carrying it ends there. Where only the ramps move it, they and the
// governor share the test's clock, one wire step a text: on the steady clock a loaded machine
// hands texts over unevenly, the governor cuts and catches up by the real time between them,
// and one text's travel no longer tells the speed.
void TestMotionEngine::narrowedLimitsKeepTheSpeed_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("accel");
    QTest::addColumn<int>("target");
    QTest::newRow("standing outside") << "standing" << 0 << 2000;
    QTest::newRow("ramping, its last in-between waiting") << "ramping" << 0 << 1000;
    QTest::newRow("in a timed move") << "timed" << 0 << 2000;
    // Still speeding outward when the maximum comes down behind it: it brakes within its
    // acceleration (beyond the new maximum) and comes back.
    QTest::newRow("moving outward, with an acceleration") << "outward" << 50000 << 2000;
}

void TestMotionEngine::narrowedLimitsKeepTheSpeed() {
    QFETCH(QString, how);
    QFETCH(int, accel);
    QFETCH(int, target);
    constexpr int speed = 5000;
    Rig rig;
    rig.engine.channels().setLimits(3, ChannelLimits{1000, 2500, 1500});
    rig.engine.channels().setMotion(3, ChannelMotion{speed, accel});
    QString dropped;
    const bool timed = how == u"timed";
    if (!timed)
        rig.shareClock();
    if (how == u"outward") {
        rig.engine.moveChannel(3, 1500);
        rig.engine.moveChannel(3, 2500);
        QVERIFY(rig.stepUntil([] { return positionsOf(3).constLast() > 2050; }));
    } else if (how == u"standing") {
        rig.engine.moveChannel(3, 2500); // the first command goes out as it is
    } else if (how == u"ramping") {
        rig.engine.moveChannel(3, 2500);
        rig.engine.moveChannel(3, 1000);
        QVERIFY(rig.stepUntil([] { return positionsOf(3).size() >= 2; }));
        // The next in-between waits in the library's queue: the ramps send nothing after it.
        KxRecorder::setHolding(true);
        const qsizetype before = sent().size();
        QVERIFY(rig.stepUntil([before] { return sent().size() > before; }));
        KxRecorder::setHolding(false); // it still waits; what comes after the change flows
        dropped = sent().constLast();
    } else {
        rig.engine.moveChannel(3, 1000);
        rig.run({QStringLiteral("#03P2500!T1000"), QStringLiteral("#05P1500!")});
        rig.tick();
        QTRY_VERIFY_WITH_TIMEOUT(positionsOf(3).constLast() > 2100, 5000);
    }
    // Judged from the last position the board had before the change on (the last two, for the
    // travel it had then).
    const qsizetype reached = sent().size() - (dropped.isEmpty() ? 1 : 2) - (accel > 0 ? 1 : 0);
    rig.engine.channels().setLimits(3, ChannelLimits{1000, 2000, 1500});
    rig.engine.setupChanged();
    if (!dropped.isEmpty()) {
        const QStringList calls = KxRecorder::calls();
        QVERIFY(calls.contains(QStringLiteral("drop")));
        QCOMPARE(calls.indexOf(QStringLiteral("drop")) - 1,
                 calls.indexOf(QStringLiteral("exec(%1)").arg(dropped)));
    }
    if (timed) {
        QCOMPARE(rig.engine.runnerState(), SequenceRunner::State::Idle);
        QCOMPARE(rig.view.endings, 1);
        QTRY_COMPARE_WITH_TIMEOUT(positionsOf(3).constLast(), target, 5000);
    } else {
        QVERIFY(rig.stepUntil([&rig] { return !rig.engine.ramping(); }));
        QCOMPARE(positionsOf(3).constLast(), target);
    }
    QStringList atTheBoard = sent();
    atTheBoard.removeOne(dropped);
    const QList<int> positions = positionsOf(3, atTheBoard.mid(reached));
    for (qsizetype i = 1; i < positions.size(); ++i)
        QVERIFY2(
            std::abs(positions.at(i) - positions.at(i - 1)) <= oneStep(speed),
            qPrintable(QStringLiteral("%1 then %2").arg(positions.at(i - 1)).arg(positions.at(i))));
    // Each text is one wire step on the shared clock: the travel from one to the next changes by
    // at most the acceleration's worth of a step, +2 for the roundings. Where the position stays
    // (at a turn) no text goes, so the travel there may span two steps: three steps' worth.
    const double step = 9 * 10.0 / 9600;
    for (qsizetype i = 2; accel > 0 && i < positions.size(); ++i) {
        const int change =
            (positions.at(i) - positions.at(i - 1)) - (positions.at(i - 1) - positions.at(i - 2));
        QVERIFY2(std::abs(change) <= 3 * accel * step * step + 2,
                 qPrintable(QStringLiteral("%1, %2, %3")
                                .arg(positions.at(i - 2))
                                .arg(positions.at(i - 1))
                                .arg(positions.at(i))));
    }
    QVERIFY(!sent().contains(QStringLiteral("#05P1500!")));
    // Planned within the governor's rule on the clock it judges by (the timed row has no
    // acceleration, so its real clock cannot make a cut): nothing was cut short.
    QCOMPARE(rig.engine.governorCuts(), quint64(0));
}

// What waits in the library's queue when a set-up is applied was made under the old one: it is
// dropped. Nothing is dropped from a board that is not connected.
void TestMotionEngine::setupChangeDropsWhatWaits() {
    Rig rig;
    KxRecorder::setHolding(true);
    rig.engine.sendTyped(QStringLiteral("#03P1900!"));
    KxRecorder::setHolding(false);
    rig.engine.channels().setLimits(3, ChannelLimits{1000, 1800, 1500});
    rig.engine.setupChanged();
    QCOMPARE(KxRecorder::calls().constLast(), QStringLiteral("drop"));
    // Nothing ever left for the channel: nobody knows where it stands.
    QVERIFY(!rig.engine.ramps().known(3));

    Rig offline(false);
    offline.engine.setupChanged();
    QVERIFY(!KxRecorder::calls().contains(QStringLiteral("drop")));
}

// Channel 3 (1000..2000, 5000 µs/s, 50000 µs/s²) ramps up toward its maximum; its acceleration
// alone is lowered to 3000 on the way, too low to stop before 2000. No position beyond the
// limits it always had ever goes out: the limit holds over the acceleration.
void TestMotionEngine::loweredAccelKeepsTheLimits() {
    Rig rig;
    rig.engine.channels().setMotion(3, ChannelMotion{5000, 50000});
    rig.engine.moveChannel(3, 1000); // the first command goes out as it is
    rig.engine.moveChannel(3, 2000);
    QTRY_VERIFY(positionsOf(3).constLast() > 1600);
    rig.engine.channels().setMotion(3, ChannelMotion{5000, 3000});
    rig.engine.setupChanged();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.engine.ramping(), 5000);
    const QList<int> positions = positionsOf(3);
    QCOMPARE(positions.constLast(), 2000);
    QCOMPARE(*std::max_element(positions.cbegin(), positions.cend()), 2000);
}

QTEST_GUILESS_MAIN(TestMotionEngine)
#include "test_motion_engine.moc"
