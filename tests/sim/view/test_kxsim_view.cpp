// The virtual board's view driven by commands as the pty loop hands them over: horn angles,
// values, the highlight, the strip of received texts, and what ends up painted.
#include "ServoBoardView.h"
#include "SimOptions.h"
#include "ViewPlacement.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;
using kxsim::Board;

namespace {

// The board, the state the pty loop fills, and the view watching it.
struct ViewFixture {
    // The view is never shown, so it gets its size here by hand; the cell rectangles and grabbed
    // pictures depend on that size. The default of 170 ms per 60 degrees turns a horn from the
    // centre to either end in 255 ms.
    explicit ViewFixture(std::chrono::milliseconds per60 = 170ms) : view(state, per60) {
        view.resize(view.sizeHint());
    }

    // The board handles the text first, as an argument of textHandled, and the state then records
    // the text with the resulting action. The view learns of it at its next step(). The bytes are
    // borrowed from `text` and stay valid only while this call runs.
    void send(const QByteArray &text) {
        const std::string_view bytes(text.constData(), std::size_t(text.size()));
        state.textHandled(bytes, board.handle(bytes));
    }
    // Runs the view's frames until nothing moves or fades any more.
    bool settle() {
        // Frames are simulated, so up to 16 seconds of view time pass without any real waiting.
        // The step comes before the check so that a command just sent is taken in before the model
        // is asked whether it has settled. The limit turns endless motion into a failed test
        // instead of a hang.
        for (int frame = 0; frame < 1000; ++frame) {
            view.step(16ms);
            if (view.model().settled())
                return true;
        }
        return false;
    }
    // Rounds the area outwards to whole pixels, so nothing at a fractional edge is missed when two
    // pictures are compared.
    QImage grab(const QRectF &area) { return view.grab(area.toAlignedRect()).toImage(); }
    QImage grabServos() {
        // Spans from the first channel's cell to the last one's and leaves out the strip of
        // received texts, which may differ while the servos look the same.
        return grab(view.cellRect(0).united(view.cellRect(kxproto::channelCount - 1)));
    }
    // The colour a little way out along a horn pointing at `degrees`.
    QColor alongHorn(int channel, double degrees) {
        // Zero degrees points up and positive angles turn clockwise; y grows downwards in the
        // picture, hence the minus before the cosine. At 90 degrees the point lies 18 pixels right
        // of the pivot, at -90 degrees 18 pixels left of it.
        const double radians = degrees * M_PI / 180.0;
        const QPointF point =
            view.hornPivot(channel) + QPointF(std::sin(radians), -std::cos(radians)) * 18.0;
        return view.grab().toImage().pixelColor(point.toPoint());
    }
    QColor hornColour() const { return view.palette().color(QPalette::WindowText); }

    // The order matters: the view is built on `state`, so `state` has to be declared before it.
    // Destruction runs the other way round, and the view goes before the state it watches.
    Board board;
    kxsim::BoardState state;
    kxsim::ServoBoardView view;
};

} // namespace

// Qt Test runs each slot once per row of the `_data` slot that shares its name. Every test builds
// its own ViewFixture, so no command or trail carries over, and time passes in the view only
// through step(), which makes angles and fades exact whatever the machine's speed.
class TestKxsimView : public QObject {
    Q_OBJECT

private slots:
    void commandMovesItsHorn_data();
    void commandMovesItsHorn();
    void ignoredTextLeavesEveryChannel_data();
    void ignoredTextLeavesEveryChannel();
    void hornTurnsAtServoSpeed_data();
    void hornTurnsAtServoSpeed();
    void lastCommandIsHighlightedForAMoment();
    void stripKeepsTheNewestTexts();
    void commandTrail_data();
    void commandTrail();
    void hornTrailOfAJumpIsEven();
    void trailsFadeAway();
    void viewOptions_data();
    void viewOptions();
    void placeBeside_data();
    void placeBeside();
    void screenshot();
};

// The expected angle is (value - 1500) * 90 / 1000: 500 gives -90, 1000 gives -45, 2300 gives 72
// and 600 gives -81.
void TestKxsimView::commandMovesItsHorn_data() {
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("angle");

    QTest::newRow("lowest") << QList<QByteArray>{"#00P0500!"} << 0 << 500 << -90.0;
    QTest::newRow("highest") << QList<QByteArray>{"#15P2500!"} << 15 << 2500 << 90.0;
    QTest::newRow("between") << QList<QByteArray>{"#07P1000!"} << 7 << 1000 << -45.0;
    QTest::newRow("second row") << QList<QByteArray>{"#09P2000!"} << 9 << 2000 << 45.0;
    // Both commands arrive before the view's first frame, so the horn has to head for the second
    // one's position.
    QTest::newRow("the newest command wins")
        << QList<QByteArray>{"#03P0700!", "#03P2300!"} << 3 << 2300 << 72.0;
    // 9999 is above the highest position, 2500, so the channel keeps the 600 it was given before.
    QTest::newRow("an ignored text after it changes nothing")
        << QList<QByteArray>{"#12P0600!", "#12P9999!"} << 12 << 600 << -81.0;
}

void TestKxsimView::commandMovesItsHorn() {
    QFETCH(QList<QByteArray>, texts);
    QFETCH(int, channel);
    QFETCH(int, value);
    QFETCH(double, angle);

    ViewFixture fixture;
    // The neighbouring cell is the likeliest to be painted over by mistake; the remainder makes
    // channel 15 wrap round to channel 0.
    const int other = (channel + 1) % kxproto::channelCount;
    const QImage otherBefore = fixture.grab(fixture.view.cellRect(other));
    const QImage before = fixture.grab(fixture.view.cellRect(channel));
    // Proves that the sampled point really hits a horn at rest. Without this, the later check that
    // the horn has left the upright position could pass on a point that never showed a horn.
    QCOMPARE(fixture.alongHorn(channel, 0.0), fixture.hornColour());

    for (const QByteArray &text : texts)
        fixture.send(text);
    // Waits out the highlight and the trails as well as the turn, so the pictures and colours
    // below show only the horn's final place.
    QVERIFY(fixture.settle());

    QCOMPARE(fixture.view.model().value(channel), value);
    QCOMPARE(fixture.view.model().angle(channel), angle);
    QCOMPARE(fixture.alongHorn(channel, angle), fixture.hornColour());
    QVERIFY(fixture.alongHorn(channel, 0.0) != fixture.hornColour());
    QVERIFY(fixture.grab(fixture.view.cellRect(channel)) != before);
    // A command may touch no channel but its own, in value or in angle.
    for (int c = 0; c < kxproto::channelCount; ++c) {
        if (c != channel) {
            QCOMPARE(fixture.view.model().value(c), kxproto::centrePosition);
            QCOMPARE(fixture.view.model().angle(c), 0.0);
        }
    }
    QCOMPARE(fixture.grab(fixture.view.cellRect(other)), otherBefore);
}

void TestKxsimView::ignoredTextLeavesEveryChannel_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("action");

    // The action travels through the table as a plain int, and the test casts the model's action
    // the same way before comparing.
    const int ignored = int(Board::Action::Ignored);
    QTest::newRow("one-digit channel") << QByteArray("#3P1500!") << ignored;
    QTest::newRow("channel 16") << QByteArray("#16P1500!") << ignored;
    QTest::newRow("position above 2500") << QByteArray("#03P2501!") << ignored;
    QTest::newRow("position below 500") << QByteArray("#03P0499!") << ignored;
    QTest::newRow("lower-case p") << QByteArray("#03p1500!") << ignored;
    // The fixture hands texts straight to the board, so no idle gap is involved here: the piece
    // counts as a complete text and is judged as it stands.
    QTest::newRow("unfinished frame") << QByteArray("#03P15") << ignored;
    QTest::newRow("typed words") << QByteArray("hello board") << ignored;
    QTest::newRow("line end") << QByteArray("\r\n") << ignored;
    // The probe is understood rather than ignored, so it has its own action, yet it must leave the
    // channels alone just the same.
    QTest::newRow("probe") << QByteArray("#?!") << int(Board::Action::Probe);
}

void TestKxsimView::ignoredTextLeavesEveryChannel() {
    QFETCH(QByteArray, text);
    QFETCH(int, action);

    ViewFixture fixture;
    // Moves one channel off the centre first. If each horn were still at 0 degrees, a text that
    // wrongly reset the channels would go unnoticed.
    fixture.send("#05P2000!");
    QVERIFY(fixture.settle());
    std::array<double, kxproto::channelCount> angles{};
    for (int c = 0; c < kxproto::channelCount; ++c)
        angles[c] = fixture.view.model().angle(c);
    const QImage servos = fixture.grabServos();
    const QImage strip = fixture.grab(fixture.view.receivedRect());

    fixture.send(text);
    // At 170 ms per 60 degrees a horn could turn about 353 degrees in this second, so one that was
    // wrongly set moving would have reached its new angle by now.
    fixture.view.step(1s);

    for (int c = 0; c < kxproto::channelCount; ++c) {
        QCOMPARE(fixture.view.model().angle(c), angles[c]);
        QCOMPARE(fixture.view.model().value(c), c == 5 ? 2000 : kxproto::centrePosition);
        QCOMPARE(fixture.view.model().highlight(c), 0.0);
    }
    QCOMPARE(fixture.grabServos(), servos);
    // The text shows in the strip, marked for what the board did with it.
    const kxsim::ReceivedText &newest = fixture.view.model().recent().front();
    QCOMPARE(int(newest.action), action);
    // The strip holds the text in the form logLine gives it, not as raw bytes; the line end row
    // depends on this.
    QCOMPARE(newest.line, kxsim::logLine(text.toStdString()));
    QVERIFY(fixture.grab(fixture.view.receivedRect()) != strip);
}

// The expected turn is elapsed time * 60 / per60Ms: 85 ms at 170 gives 30 degrees, as do 75 ms at
// 150 and 300 ms at 600. A full second would allow far more than 90 degrees, so that row shows the
// horn stopping at its target. A per60Ms of 0 means no speed limit, and the horn arrives even in a
// step of no length.
void TestKxsimView::hornTurnsAtServoSpeed_data() {
    QTest::addColumn<int>("per60Ms");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<double>("angle");

    QTest::newRow("half of 60 degrees") << 170 << QByteArray("#00P2500!") << 85 << 30.0;
    QTest::newRow("60 degrees") << 170 << QByteArray("#00P2500!") << 170 << 60.0;
    QTest::newRow("stops at the command") << 170 << QByteArray("#00P2500!") << 1000 << 90.0;
    QTest::newRow("the other way") << 150 << QByteArray("#00P0500!") << 75 << -30.0;
    QTest::newRow("slow servo") << 600 << QByteArray("#00P0500!") << 300 << -30.0;
    QTest::newRow("no limit jumps") << 0 << QByteArray("#00P0500!") << 0 << -90.0;
}

void TestKxsimView::hornTurnsAtServoSpeed() {
    QFETCH(int, per60Ms);
    QFETCH(QByteArray, command);
    QFETCH(int, afterMs);
    QFETCH(double, angle);

    ViewFixture fixture{std::chrono::milliseconds(per60Ms)};
    fixture.send(command);
    fixture.view.step(std::chrono::milliseconds(afterMs));
    // Starts from the centre, so the angle after a single step is the whole distance turned. The
    // tolerance covers floating-point rounding in the speed calculation.
    QVERIFY(std::abs(fixture.view.model().angle(0) - angle) < 1e-9);
    // The value shows the command at once; only the horn takes its time.
    QCOMPARE(fixture.view.model().value(0), command.mid(4, 4).toInt());
}

void TestKxsimView::lastCommandIsHighlightedForAMoment() {
    ViewFixture fixture;
    const QImage plain = fixture.grab(fixture.view.cellRect(9));
    // Two commands before one frame: only the channel of the last one may light up.
    fixture.send("#02P1600!");
    fixture.send("#09P1600!");
    // A step of no length takes in the waiting commands without starting the fade, so the
    // highlight is still exactly full.
    fixture.view.step(0ms);
    QCOMPARE(fixture.view.model().highlight(9), 1.0);
    QCOMPARE(fixture.view.model().highlight(2), 0.0);
    const QImage lit = fixture.grab(fixture.view.cellRect(9));
    QVERIFY(lit != plain);

    // The highlight fades evenly over 800 ms: half is left after the first 400 ms and nothing
    // after the second.
    fixture.view.step(400ms);
    QVERIFY(std::abs(fixture.view.model().highlight(9) - 0.5) < 1e-9);
    fixture.view.step(400ms);
    QCOMPARE(fixture.view.model().highlight(9), 0.0);

    // The same command again lights the channel again.
    fixture.send("#09P1600!");
    // The repeated command changes neither value nor angle, so the highlight has to follow the
    // arrival of commands and not a change of position.
    fixture.view.step(0ms);
    QCOMPARE(fixture.view.model().highlight(9), 1.0);
}

void TestKxsimView::stripKeepsTheNewestTexts() {
    ViewFixture fixture;
    // Eleven texts go in before a single frame, so the state itself must hold on to the newest
    // ones. Eight remain: the long text at the front, then "text 9" down to "text 3"; the three
    // oldest are dropped.
    for (int i = 0; i < 10; ++i)
        fixture.send(QByteArray("text ") + QByteArray::number(i));
    // Longer than maxLine, so the strip keeps the first maxLine characters and marks the cut with
    // three dots.
    fixture.send(QByteArray(5000, 'a'));
    fixture.view.step(0ms);
    const auto &recent = fixture.view.model().recent();
    QCOMPARE(recent.size(), kxsim::BoardState::recentCount);
    QCOMPARE(recent.front().line, std::string(kxsim::BoardState::maxLine, 'a') + "...");
    QCOMPARE(recent[1].line, "text 9");
    QCOMPARE(recent.back().line, "text 3");
}

void TestKxsimView::commandTrail_data() {
    QTest::addColumn<QList<QByteArray>>("commands");
    // The angles of earlier commands to channel 0, newest first.
    QTest::addColumn<QList<double>>("trail");
    // A mark is the angle a command replaced, so the current target is not in the trail. The first
    // command of a channel therefore leaves the centre, 0.0.
    QTest::newRow("one jump leaves where the horn was sent before")
        << QList<QByteArray>{"#00P2500!"} << QList<double>{0.0};
    // The targets are 9, 27, 45 and 54 degrees. The last is where the horn is being sent now, so
    // the trail holds the three before it and the centre.
    QTest::newRow("steps of a smooth move, each one a mark")
        << QList<QByteArray>{"#00P1600!", "#00P1800!", "#00P2000!", "#00P2100!"}
        << QList<double>{45.0, 27.0, 9.0, 0.0};
    QTest::newRow("the same position again adds nothing")
        << QList<QByteArray>{"#00P2000!", "#00P2000!"} << QList<double>{0.0};
    QTest::newRow("other channels leave channel 0 alone")
        << QList<QByteArray>{"#01P2000!", "#02P0500!"} << QList<double>{};
}

void TestKxsimView::commandTrail() {
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QList<double>, trail);
    ViewFixture fixture;
    for (const QByteArray &command : commands) {
        fixture.send(command);
        // One frame per command, 64 ms at most in the longest row, short enough that the oldest
        // mark has not faded out.
        fixture.view.step(16ms);
    }
    const std::deque<kxsim::TrailMark> &marks = fixture.view.model().commandTrail(0);
    // Has to come before the loop: a failed comparison leaves the test, so `trail` is not indexed
    // past its end.
    QCOMPARE(marks.size(), std::size_t(trail.size()));
    for (std::size_t i = 0; i < marks.size(); ++i) {
        QVERIFY(std::abs(marks[i].angle - trail[qsizetype(i)]) < 1e-9);
        QVERIFY(marks[i].strength > 0.0 && marks[i].strength <= 1.0);
    }
}

// A servo given one far command turns at its own speed: its trail is evenly spaced, which is
// what a smooth move's trail (close at both ends) is seen against.
void TestKxsimView::hornTrailOfAJumpIsEven() {
    ViewFixture fixture{170ms};
    fixture.send("#00P2500!");
    // Twelve frames make 240 ms, and the whole 90 degrees take 255 ms. The horn is still turning
    // at about 84.7 degrees, so no shortened last stretch at the target can spoil the even
    // spacing.
    for (int frame = 0; frame < 12; ++frame)
        fixture.view.step(20ms);
    const std::deque<kxsim::TrailMark> &marks = fixture.view.model().hornTrail(0);
    // Four marks give at least two further gaps to compare with the first. The newest mark is at
    // the front and the oldest, at the back, is the centre where the turn began.
    QVERIFY(marks.size() >= 4);
    QCOMPARE(marks.back().angle, 0.0);
    const double stride = marks[0].angle - marks[1].angle;
    QVERIFY(stride > 0);
    for (std::size_t i = 1; i + 1 < marks.size(); ++i)
        QVERIFY(std::abs(marks[i].angle - marks[i + 1].angle - stride) < 1e-9);
    // The newest marks are the strongest.
    QVERIFY(marks.front().strength > marks.back().strength);
}

void TestKxsimView::trailsFadeAway() {
    ViewFixture fixture;
    // The second command arrives while the horn is still on its way, so channel 4 gets both kinds
    // of trail before everything settles.
    fixture.send("#04P2000!");
    fixture.view.step(16ms);
    fixture.send("#04P2500!");
    QVERIFY(fixture.settle());
    QVERIFY(fixture.view.model().hornTrail(4).empty());
    QVERIFY(fixture.view.model().commandTrail(4).empty());

    // Nothing of the trail is left in the picture.
    ViewFixture direct;
    direct.send("#04P2500!");
    QVERIFY(direct.settle());
    // Both boards end at the same position, one by a detour and one directly. Only the servo cells
    // are compared, as the strips list different texts.
    QCOMPARE(fixture.grabServos(), direct.grabServos());
}

// Rows that expect an error are checked for the message alone; their last three columns only fill
// the table. The L on the servo speeds matters, because Qt Test wants each value to have exactly
// its column's type.
void TestKxsimView::viewOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // part of the message; empty: accepted
    QTest::addColumn<bool>("view");
    QTest::addColumn<long>("servoMs");
    QTest::addColumn<QSize>("beside");

    QTest::newRow("none: no view, a typical servo")
        << QStringList{} << "" << false << 170L << QSize(0, 0);
    QTest::newRow("view") << QStringList{"--view"} << "" << true << 170L << QSize(0, 0);
    QTest::newRow("all") << QStringList{"--view", "--servo-speed", "200", "--view-beside=784x563"}
                         << "" << true << 200L << QSize(784, 563);
    QTest::newRow("servo speed 0 jumps")
        << QStringList{"--servo-speed=0"} << "" << false << 0L << QSize(0, 0);
    QTest::newRow("servo speed negative")
        << QStringList{"--servo-speed", "-1"} << "--servo-speed" << false << 170L << QSize(0, 0);
    QTest::newRow("servo speed in seconds")
        << QStringList{"--servo-speed", "0.17"} << "--servo-speed" << false << 170L << QSize(0, 0);
    QTest::newRow("beside without size")
        << QStringList{"--view-beside"} << "--view-beside" << false << 170L << QSize(0, 0);
    QTest::newRow("beside one number")
        << QStringList{"--view-beside", "784"} << "--view-beside" << false << 170L << QSize(0, 0);
    QTest::newRow("beside zero width")
        << QStringList{"--view-beside", "0x563"} << "--view-beside" << false << 170L << QSize(0, 0);
    // A size that starts well is not enough: anything left over after the height makes the option
    // invalid.
    QTest::newRow("beside trailing text") << QStringList{"--view-beside", "784x563+0"}
                                          << "--view-beside" << false << 170L << QSize(0, 0);
}

void TestKxsimView::viewOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(bool, view);
    QFETCH(long, servoMs);
    QFETCH(QSize, beside);

    // Stands in for the program's name, which comes first in the arguments main receives.
    arguments.prepend(QStringLiteral("kxsim"));
    QList<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes << argument.toUtf8();
    // The pointers lead into `bytes`, which has to stay alive and unchanged until parsing is done.
    // Unlike main's argv, this array has no closing null pointer, so the count alone marks its
    // end.
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    kxsim::SimOptions options;
    const std::string message = kxsim::parseOptions(int(argv.size()), argv.data(), options);
    // An empty message means the options were accepted; only then are their values compared.
    if (error.isEmpty()) {
        QCOMPARE(QString::fromStdString(message), QString());
        QCOMPARE(options.view, view);
        QCOMPARE(options.servoMsPer60, servoMs);
        QCOMPARE(QSize(options.besideWidth, options.besideHeight), beside);
    } else {
        QVERIFY2(QString::fromStdString(message).contains(error), message.c_str());
    }
}

// The view (640x344, at least 213x115, a frame of 8x32) beside the 784x563 main window centred
// on the screen: never under it while some side has room, the largest the sides allow.
void TestKxsimView::placeBeside_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("clear"); // beside the main window, not under it

    // The centred main window covers x from 888 to 1671 and starts at y 438. The view follows 12
    // pixels to its right with the tops level, at full size plus frame: 640 + 8 by 344 + 32.
    QTest::newRow("2560x1440: whole, on the right")
        << QRect(0, 0, 2560, 1440) << QRect(1684, 438, 648, 376) << true;
    // From x 1364 there are 556 pixels to the screen's edge, 548 without the frame. The height
    // follows the shape: 548 * 344 / 640 gives 294, and 326 with the frame.
    QTest::newRow("1920x1080: shrunk to the right")
        << QRect(0, 0, 1920, 1080) << QRect(1364, 258, 556, 326) << true;
    QTest::newRow("second screen")
        << QRect(1920, 0, 1920, 1080) << QRect(3284, 258, 556, 326) << true;
    QTest::newRow("1680x1050: right")
        << QRect(0, 0, 1680, 1050) << QRect(1244, 243, 436, 262) << true;
    QTest::newRow("1440x900: right")
        << QRect(0, 0, 1440, 900) << QRect(1124, 168, 316, 197) << true;
    QTest::newRow("1366x768: small, on the right")
        << QRect(0, 0, 1366, 768) << QRect(1087, 102, 279, 177) << true;
    QTest::newRow("1366x768 under a top panel")
        << QRect(0, 27, 1366, 741) << QRect(1087, 116, 279, 177) << true;
    QTest::newRow("1280x720: smallest, on the right")
        << QRect(0, 0, 1280, 720) << QRect(1044, 78, 236, 154) << true;
    QTest::newRow("1280x800") << QRect(0, 0, 1280, 800) << QRect(1044, 118, 236, 154) << true;
    // Beside the window only 228 pixels of width are left inside the frame. Below it, 219 of
    // height leave 187 inside, which allows a width of 347, so the place below wins.
    QTest::newRow("1280x1024: below, larger than beside")
        << QRect(0, 0, 1280, 1024) << QRect(248, 805, 355, 219) << true;
    // Only 108 pixels are free to the right after the gap, less than the 221 the smallest framed
    // view needs. It takes that smallest size and ends at the screen's edge, overlapping the main
    // window.
    QTest::newRow("1024x768: no room, against the right edge")
        << QRect(0, 0, 1024, 768) << QRect(803, 102, 221, 147) << false;
    QTest::newRow("800x600: smaller than the main window")
        << QRect(0, 0, 800, 600) << QRect(579, 18, 221, 147) << false;
}

void TestKxsimView::placeBeside() {
    QFETCH(QRect, screen);
    QFETCH(QRect, place);
    QFETCH(bool, clear);
    const QSize view(640, 344);
    const QSize minimum(213, 115);
    const QSize frame(8, 32);
    const QSize other(784, 563);
    const QRect got = kxsim::placeBeside(view, minimum, frame, other, screen);
    QCOMPARE(got, place);
    // Rebuilds the main window's place from the screen alone, so that the overlap is checked
    // independently of the rectangle in the table.
    QRect main(QPoint(0, 0), other);
    main.moveCenter(screen.center());
    QCOMPARE(!got.intersects(main), clear);
    QVERIFY(screen.contains(got) || !clear);
    // The limits apply to the view's contents, so the frame is taken off first.
    const QSize inside = got.size() - frame;
    QVERIFY(inside.width() >= minimum.width() && inside.height() >= minimum.height());
    QVERIFY(inside.width() <= view.width() && inside.height() <= view.height());
    // The shape is kept, to the pixel the whole numbers allow.
    QVERIFY(std::abs(inside.height() - view.height() * inside.width() / view.width()) <= 1);
}

// With ORVN_SCREENSHOTS=<folder>: the view after a few commands at 100%, at 200% and in a dark
// palette.
void TestKxsimView::screenshot() {
    // Without the variable the test is skipped, not failed. The folder has to exist already, since
    // saving a picture does not create it.
    const QString folder = qEnvironmentVariable("ORVN_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("set ORVN_SCREENSHOTS to a folder to write the pictures");
    ViewFixture fixture;
    for (const char *text :
         {"#00P0500!", "#03P1200!", "#06P2500!", "#10P1800!", "#13P0900!", "hello", "#15P2100!"})
        fixture.send(text);
    QVERIFY(fixture.settle());
    // Sent after the others have settled, so the pictures catch one channel in action: after 100
    // ms its horn is at about 35 of 72 degrees and its highlight is still at 0.875.
    fixture.send("#07P2300!");
    fixture.view.step(100ms);
    const QDir out(folder);
    QVERIFY(fixture.view.grab().save(out.filePath("virtual-board.png")));

    // Twice the pixels with a ratio of 2 keep the logical size equal to the view's, so the same
    // layout is drawn in finer detail. The ratio has to be set before rendering, or the view would
    // fill only a quarter of the picture.
    QPixmap doubled(fixture.view.size() * 2);
    doubled.setDevicePixelRatio(2);
    fixture.view.render(&doubled);
    QVERIFY(doubled.save(out.filePath("virtual-board-200.png")));

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    // The view is not stepped in between, so this picture shows the same moment as the first one
    // and differs only in its colours.
    fixture.view.setPalette(dark);
    QVERIFY(fixture.view.grab().save(out.filePath("virtual-board-dark.png")));
}

// Creates the QApplication that widgets need before any test runs. The moc file is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestKxsimView)
#include "test_kxsim_view.moc"
