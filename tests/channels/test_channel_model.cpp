// The channel model: checks on a set-up, ranges, the home and pose lines, and clamping of
// position commands in a text.
#include "ChannelModel.h"

#include <QtTest>

// Checks ChannelModel and the parsers parseTypedLimits() and parseTypedMotion() through Qt Test.
// Table tests come in pairs: the slot ending in _data fills named columns, and its partner runs
// once for each row and fetches them by the same names. Tests that need set-up channels take a
// fresh model from twoSetUp(), so nothing one test changes reaches another. The parser tests cover
// what a user may type, the model tests what setLimits() and setMotion() accept, and the line
// tests the exact text built from that state. The declaration here lets a SetupProblem be stored
// in a table column.
Q_DECLARE_METATYPE(SetupProblem)

namespace {
// Channel 3 at 1000..2000, home 1500; channel 12 at 700..900, home 800.
ChannelModel twoSetUp() {
    // A new model has its channels at 500, and setLimits() pulls a position into the new range.
    // Channel 3 therefore starts at 1000 and channel 12 at 700, not at their homes; poseLine()
    // depends on this.
    ChannelModel model;
    model.setLimits(3, ChannelLimits{1000, 2000, 1500});
    // This range lies wholly below that of channel 3, so a value clamped with the wrong channel's
    // limits cannot pass by chance.
    model.setLimits(12, ChannelLimits{700, 900, 800});
    return model;
}
} // namespace

class TestChannelModel : public QObject {
    Q_OBJECT
private slots:
    void typedLimits_data();
    void typedLimits();
    void typedMotion_data();
    void typedMotion();
    void motionBelongsToASetUpChannel();
    void nothingSetUpIsTheFullRange();
    void invalidLimitsAreRefused();
    void limitsPullThePositionIn();
    void startPositionsAreHomes();
    void homeLine();
    void poseLine();
    void clampCommands_data();
    void clampCommands();
};

void TestChannelModel::typedLimits_data() {
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("home");
    QTest::addColumn<SetupProblem>("problem");
    QTest::addColumn<bool>("setUp");

    using P = SetupProblem;
    // Three empty fields are a valid answer meaning "no limits", so the problem is None although
    // no limits come back. That is why the table needs setUp as well as problem.
    QTest::newRow("all empty: not set up") << ""
                                           << ""
                                           << "" << P::None << false;
    QTest::newRow("blanks count as empty") << " "
                                           << "\t"
                                           << "" << P::None << false;
    QTest::newRow("valid") << "1000"
                           << "2000"
                           << "1500" << P::None << true;
    QTest::newRow("blanks around numbers") << " 1000"
                                           << "2000 "
                                           << " 1500 " << P::None << true;
    // Both ends of 500..2500 are allowed, and home may lie exactly on the minimum; the next row
    // does the same for the maximum.
    QTest::newRow("full range, home at an end") << "500"
                                                << "2500"
                                                << "500" << P::None << true;
    QTest::newRow("home at maximum") << "600"
                                     << "700"
                                     << "700" << P::None << true;
    // Once one field is filled, all three are needed; a missing one is reported, not replaced by a
    // default.
    QTest::newRow("one missing") << "1000"
                                 << ""
                                 << "1500" << P::Incomplete << false;
    QTest::newRow("only home") << ""
                               << ""
                               << "1500" << P::Incomplete << false;
    // The whole field has to be a number: "2k" must not be read as 2.
    QTest::newRow("letters") << "1000"
                             << "2k"
                             << "1500" << P::NotANumber << false;
    // A minus sign makes the text NotANumber; it does not get as far as the range check, which
    // would say OutOfRange.
    QTest::newRow("negative") << "-600"
                              << "2000"
                              << "1500" << P::NotANumber << false;
    QTest::newRow("sign") << "+600"
                          << "2000"
                          << "1500" << P::NotANumber << false;
    QTest::newRow("fraction") << "600.5"
                              << "2000"
                              << "1500" << P::NotANumber << false;
    // 99999999999 does not fit a 32-bit int, so it counts as NotANumber and not as OutOfRange.
    QTest::newRow("huge") << "99999999999"
                          << "2000"
                          << "1500" << P::NotANumber << false;
    QTest::newRow("below 500") << "499"
                               << "2000"
                               << "1500" << P::OutOfRange << false;
    QTest::newRow("above 2500") << "1000"
                                << "2501"
                                << "1500" << P::OutOfRange << false;
    // 2600 breaks two rules, being above 2500 and above this channel's maximum of 2000. The range
    // check has to come first for OutOfRange to be reported.
    QTest::newRow("home above 2500") << "1000"
                                     << "2000"
                                     << "2600" << P::OutOfRange << false;
    // Home fits this one-point range, so the row fails solely because the minimum must be strictly
    // below the maximum.
    QTest::newRow("min equals max") << "1500"
                                    << "1500"
                                    << "1500" << P::MinimumNotBelowMaximum << false;
    // Home 1500 is also below the minimum of 2000, yet the order of the limits is what gets
    // reported: it is checked before home.
    QTest::newRow("min above max") << "2000"
                                   << "1000"
                                   << "1500" << P::MinimumNotBelowMaximum << false;
    // 999 is a legal position in itself, so only its place relative to the minimum of 1000 can
    // refuse it.
    QTest::newRow("home below min") << "1000"
                                    << "2000"
                                    << "999" << P::HomeOutside << false;
    QTest::newRow("home above max") << "1000"
                                    << "2000"
                                    << "2001" << P::HomeOutside << false;
}

void TestChannelModel::typedLimits() {
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, home);
    QFETCH(SetupProblem, problem);
    QFETCH(bool, setUp);
    const TypedLimits typed = parseTypedLimits(minimum, maximum, home);
    QCOMPARE(typed.problem, problem);
    // A failed QCOMPARE returns from the slot, so the optional is not dereferenced below when it
    // is unexpectedly empty.
    QCOMPARE(typed.limits.has_value(), setUp);
    if (setUp) {
        // The expected numbers come from the typed text itself, trimmed as the parser must do: "
        // 1000" has to give 1000.
        QCOMPARE(typed.limits->minimum, minimum.trimmed().toInt());
        QCOMPARE(typed.limits->maximum, maximum.trimmed().toInt());
        QCOMPARE(typed.limits->home, home.trimmed().toInt());
    }
}

void TestChannelModel::typedMotion_data() {
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("accel");
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<SetupProblem>("problem");
    // The motion expected back. In the rows with a problem both numbers are 0, even where one
    // field was valid, so a half-read motion is never handed on.
    QTest::addColumn<int>("speedThen");
    QTest::addColumn<int>("accelThen");

    using P = SetupProblem;
    // An empty or blank field means 0, which stands for "no limit".
    QTest::newRow("both empty") << ""
                                << " " << true << P::None << 0 << 0;
    QTest::newRow("both empty, not set up") << ""
                                            << "" << false << P::None << 0 << 0;
    QTest::newRow("zeros, not set up: no limit is no problem") << "0"
                                                               << "0" << false << P::None << 0 << 0;
    QTest::newRow("speed only") << " 500 "
                                << "" << true << P::None << 500 << 0;
    QTest::newRow("acceleration only") << ""
                                       << "2000" << true << P::None << 0 << 2000;
    QTest::newRow("highest") << "100000"
                             << "1000000" << true << P::None << 100000 << 1000000;
    // Apart from 0, values have a floor as well as a ceiling: 60 and 3 are the smallest accepted,
    // and the two rows below go one under each.
    QTest::newRow("lowest: a timed line still fits in 60 s") << "60"
                                                             << "3" << true << P::None << 60 << 3;
    QTest::newRow("speed below the lowest") << "59"
                                            << "" << true << P::SpeedInvalid << 0 << 0;
    // The speed of 500 is fine here but is dropped along with the bad acceleration.
    QTest::newRow("acceleration below the lowest") << "500"
                                                   << "2" << true << P::AccelInvalid << 0 << 0;
    QTest::newRow("speed too high") << "100001"
                                    << "" << true << P::SpeedInvalid << 0 << 0;
    QTest::newRow("speed negative") << "-5"
                                    << "" << true << P::SpeedInvalid << 0 << 0;
    QTest::newRow("speed not a number") << "fast"
                                        << "" << true << P::SpeedInvalid << 0 << 0;
    QTest::newRow("speed with a unit") << "500us"
                                       << "" << true << P::SpeedInvalid << 0 << 0;
    QTest::newRow("speed huge") << "99999999999"
                                << "" << true << P::SpeedInvalid << 0 << 0;
    QTest::newRow("acceleration too high") << "500"
                                           << "1000001" << true << P::AccelInvalid << 0 << 0;
    QTest::newRow("acceleration a fraction") << ""
                                             << "2.5" << true << P::AccelInvalid << 0 << 0;
    // Both fields are wrong but one problem is returned, so the order of the checks decides which
    // the user sees.
    QTest::newRow("speed checked first") << "x"
                                         << "y" << true << P::SpeedInvalid << 0 << 0;
    QTest::newRow("speed without limits") << "500"
                                          << "" << false << P::MotionWithoutLimits << 0 << 0;
    // One non-zero value is enough to need limits; the zero speed does not excuse the
    // acceleration.
    QTest::newRow("acceleration without limits")
        << "0"
        << "100" << false << P::MotionWithoutLimits << 0 << 0;
}

void TestChannelModel::typedMotion() {
    QFETCH(QString, speed);
    QFETCH(QString, accel);
    QFETCH(bool, setUp);
    QFETCH(SetupProblem, problem);
    QFETCH(int, speedThen);
    QFETCH(int, accelThen);
    const TypedMotion typed = parseTypedMotion(speed, accel, setUp);
    QCOMPARE(typed.problem, problem);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(typed.motion, (ChannelMotion{speedThen, accelThen}));
}

// Speed and acceleration limit a set-up channel only: a channel without limits has none.
void TestChannelModel::motionBelongsToASetUpChannel() {
    ChannelModel model = twoSetUp();
    QCOMPARE(model.motion(3), ChannelMotion{});
    QVERIFY(model.setMotion(3, {500, 2000}));
    QCOMPARE(model.motion(3), (ChannelMotion{500, 2000}));
    // One value too high, then one negative: each call is refused as a whole, and the comparison
    // after them shows the earlier 500 and 2000 untouched.
    QVERIFY(!model.setMotion(3, {ChannelMotion::maxSpeed + 1, 0}));
    QVERIFY(!model.setMotion(3, {500, -1}));
    QCOMPARE(model.motion(3), (ChannelMotion{500, 2000}));
    // Channel 4 has no limits, so a speed is refused. An empty motion is accepted, since it asks
    // for nothing the channel lacks.
    QVERIFY(!model.setMotion(4, {500, 0}));
    QVERIFY(model.setMotion(4, {}));
    QCOMPARE(model.motion(4), ChannelMotion{});
    // New limits keep the speed; taking the limits away takes it too.
    QVERIFY(model.setLimits(3, ChannelLimits{1100, 1900, 1500}));
    QCOMPARE(model.motion(3), (ChannelMotion{500, 2000}));
    QVERIFY(model.setLimits(3, std::nullopt));
    QCOMPARE(model.motion(3), ChannelMotion{});
}

void TestChannelModel::nothingSetUpIsTheFullRange() {
    ChannelModel model;
    QVERIFY(!model.anySetUp());
    // A channel without limits still answers with usable numbers: the full range 500..2500, and
    // 500 as its start because it has no home.
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        QVERIFY(!model.isSetUp(channel));
        QCOMPARE(model.minimum(channel), 500);
        QCOMPARE(model.maximum(channel), 2500);
        QCOMPARE(model.position(channel), 500);
        QCOMPARE(model.startPosition(channel), 500);
    }
    // Clamping works without a set-up too, against the full range: 3000 becomes 2500 and 100
    // becomes 500.
    QCOMPARE(model.clamp(0, 3000), 2500);
    QCOMPARE(model.clamp(0, 100), 500);
    QVERIFY(model.homeLine().isEmpty());
    QVERIFY(!model.homeOnConnect());
}

void TestChannelModel::invalidLimitsAreRefused() {
    ChannelModel model = twoSetUp();
    // A refused call must leave the channel's earlier limits in force, which the comparison with
    // 1000, 2000 and 1500 confirms.
    QVERIFY(!model.setLimits(3, ChannelLimits{2000, 1000, 1500}));
    // Zeros are invalid limits, not a way to clear a channel; std::nullopt does that, as the call
    // further down shows.
    QVERIFY(!model.setLimits(4, ChannelLimits{0, 0, 0}));
    QCOMPARE(model.limits(3), std::optional(ChannelLimits{1000, 2000, 1500}));
    QVERIFY(!model.isSetUp(4));
    QVERIFY(model.setLimits(3, std::nullopt));
    QVERIFY(!model.isSetUp(3));
    QCOMPARE(model.maximum(3), 2500);
}

void TestChannelModel::limitsPullThePositionIn() {
    ChannelModel model;
    // The position is set before the limits exist, so 2400 is kept at first. The limits then pull
    // it to 2000, and the later 600 is raised to 1000 as it is set.
    model.setPosition(5, 2400);
    model.setLimits(5, ChannelLimits{1000, 2000, 1500});
    QCOMPARE(model.position(5), 2000);
    model.setPosition(5, 600);
    QCOMPARE(model.position(5), 1000);
}

void TestChannelModel::startPositionsAreHomes() {
    ChannelModel model = twoSetUp();
    // Channel 0 has no home. It is moved off 500 first, so that its return to 500 can only come
    // from moveToStart().
    model.setPosition(0, 2200);
    model.moveToStart();
    QCOMPARE(model.position(3), 1500);
    QCOMPARE(model.position(12), 800);
    QCOMPARE(model.position(0), 500);
}

void TestChannelModel::homeLine() {
    // Channels are written with two digits and positions with four, so 800 becomes P0800, in
    // rising channel order and without the channels not set up.
    QCOMPARE(twoSetUp().homeLine(), QStringLiteral("#03P1500!#12P0800!"));
}

void TestChannelModel::poseLine() {
    // With no channel set up, the pose names all of them; the second half shows that it is limited
    // to the set-up ones once there are some.
    ChannelModel none;
    none.setPosition(1, 1200);
    none.setPosition(15, 2500);
    const QString all = none.poseLine();
    // One command such as #00P0500! is 9 characters long, so 16 channels give 144, and the first
    // 27 characters are channels 0 to 2.
    QCOMPARE(all.size(), 16 * 9);
    QCOMPARE(all.left(27), QStringLiteral("#00P0500!#01P1200!#02P0500!"));
    QVERIFY(all.endsWith(QStringLiteral("#15P2500!")));

    ChannelModel some = twoSetUp();
    QCOMPARE(some.poseLine(), QStringLiteral("#03P1000!#12P0700!")); // 500 pulled within
    some.moveToStart();
    some.setPosition(3, 1750);
    some.setPosition(4, 2000); // not set up: not in the pose
    QCOMPARE(some.poseLine(), QStringLiteral("#03P1750!#12P0800!"));
}

void TestChannelModel::clampCommands_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");

    QTest::newRow("within limits") << "#03P1500!"
                                   << "#03P1500!";
    QTest::newRow("above maximum") << "#03P2400!"
                                   << "#03P2000!";
    // The replacement keeps the four-digit form: 700 is written as 0700.
    QTest::newRow("below minimum") << "#12P0500!"
                                   << "#12P0700!";
    QTest::newRow("channel not set up") << "#04P2500!"
                                        << "#04P2500!";
    // Each command is clamped by its own channel: 600 rises to 1000 on channel 3, 2500 falls to
    // 900 on channel 12, and channel 4 has no limits to apply.
    QTest::newRow("pose, two clamped") << "#03P0600!#04P2500!#12P2500!"
                                       << "#03P1000!#04P2500!#12P0900!";
    QTest::newRow("frame among other text") << "x#03P2400!y"
                                            << "x#03P2000!y";
    // The first frame breaks off at the second #. The search has to resume at that #, or the valid
    // command after it would go out unclamped.
    QTest::newRow("frame after a broken one") << "#03P24#03P2400!"
                                              << "#03P24#03P2000!";
    QTest::newRow("unfinished frame") << "#03P2400"
                                      << "#03P2400";
    // Frames the board ignores stay as they are, and ignored: clamped, each would be a move.
    QTest::newRow("another spelling: out of range") << "#03P3000!"
                                                    << "#03P3000!";
    QTest::newRow("another spelling: lower case") << "#03p2400!"
                                                  << "#03p2400!";
    QTest::newRow("another spelling: one digit channel") << "#3P2400!"
                                                         << "#3P2400!";
    // The misspelt frame is copied as it is while the proper one beside it is clamped, so one does
    // not stop the other.
    QTest::newRow("another spelling beside a command") << "#3P2400!#03P2400!"
                                                       << "#3P2400!#03P2000!";
    QTest::newRow("another spelling, within limits") << "#3P1500!"
                                                     << "#3P1500!";
    QTest::newRow("another spelling, channel not set up") << "#4P2600!"
                                                          << "#4P2600!";
    // The two-digit spelling fits, so the channel number itself has to be checked before limits
    // are looked up.
    QTest::newRow("channel beyond 15") << "#23P2600!"
                                       << "#23P2600!";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("probe") << "#?!"
                           << "#?!";
}

void TestChannelModel::clampCommands() {
    QFETCH(QString, text);
    QFETCH(QString, sent);
    // Starts as true so that the rows without a change prove that clampCommands() writes false and
    // does not merely leave the flag alone.
    bool clamped = true;
    QCOMPARE(twoSetUp().clampCommands(text, &clamped), sent);
    QCOMPARE(clamped, text != sent);
}

// Runs the slots without a GUI application. The .moc include after it is needed because a class
// with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestChannelModel)
#include "test_channel_model.moc"
