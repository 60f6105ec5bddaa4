// The governor at the wire on its own, at 9600 baud (one frame 9378 µs): each row sets up some
// channels, then plays what the board connection tells it, step by step:
//   "send@<ms>[+<bytes ahead>] <text> [=<ticket>]"  govern and queue (a new ticket, or the
//                                                    waiting one it replaced in the library)
//   "left@<ms> <ticket>"    the ticket's text left     "drop@<ms>"   what waited was dropped
//   "reset"                 a new connection
// and compares each text as it goes out, and the cuts.
#include "WireGovernor.h"

#include <QRegularExpression>
#include <QTest>

class TestWireGovernor : public QObject {
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void positionsThatLeftStayKnown();
    void aCutPositionStaysOwed();
};

namespace {
using Motions = QList<QList<int>>; // {channel, speed, accel}

QString sixteen(int first, int others) {
    QString text;
    for (int channel = 0; channel < 16; ++channel)
        text += QStringLiteral("#%1P%2!")
                    .arg(channel, 2, 10, QLatin1Char('0'))
                    .arg(channel == 0 ? first : others, 4, 10, QLatin1Char('0'));
    return text;
}
} // namespace

void TestWireGovernor::rows_data() {
    QTest::addColumn<Motions>("motions");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("out"); // one per send
    QTest::addColumn<int>("cuts");

    const Motions speed5000{{0, 5000, 0}};
    QTest::newRow("speed: the first position after connecting goes as it is")
        << speed5000 << QStringList{"send@0 #00P2500!"} << QStringList{"#00P2500!"} << 0;
    QTest::newRow("speed: within it, untouched")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@1 1", "send@11 #00P1540!"}
        << QStringList{"#00P1500!", "#00P1540!"} << 0;
    // 10 ms since it left: 50 µs, and one for the rounding.
    QTest::newRow("speed: beyond it, cut")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@1 1", "send@11 #00P2000!"}
        << QStringList{"#00P1500!", "#00P1551!"} << 1;
    QTest::newRow("speed: downward too")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@1 1", "send@11 #00P0500!"}
        << QStringList{"#00P1500!", "#00P1449!"} << 1;
    // Sent at once after the one before left: still one frame's travel.
    QTest::newRow("speed: at least one wire frame")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@1 1", "send@1 #00P2000!"}
        << QStringList{"#00P1500!", "#00P1547!"} << 1;
    QTest::newRow("a pause of a second buys no catch-up: one servo frame")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@1 1", "send@1001 #00P2000!"}
        << QStringList{"#00P1500!", "#00P1601!"} << 1;
    QTest::newRow("a late wake-up carries one servo frame at most")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@1 1", "send@31 #00P1650!"}
        << QStringList{"#00P1500!", "#00P1601!"} << 1;
    // Behind 100 ms of wire the text leaves later: the bound grows with the bytes ahead of it.
    QTest::newRow("bytes ahead of it count, up to one servo frame")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@1 1", "send@1+90 #00P2000!"}
        << QStringList{"#00P1500!", "#00P1601!"} << 1;

    // From rest, 20 ms (the pause) at 100000 µs/s²: 40 µs, two for the rounding (the velocity
    // before is known to a µs, this position to another). Then 10 ms later at 2100 µs/s: 9 to
    // 33 µs further.
    const Motions accel{{0, 0, 100000}};
    QTest::newRow("acceleration: from rest")
        << accel << QStringList{"send@0 #00P1500!", "left@1 1", "send@100 #00P1600!"}
        << QStringList{"#00P1500!", "#00P1542!"} << 1;
    QTest::newRow("acceleration: speeding up further is bounded")
        << accel
        << QStringList{"send@0 #00P1500!", "left@1 1", "send@100 #00P1600!", "left@101 2",
                       "send@111 #00P1600!"}
        << QStringList{"#00P1500!", "#00P1542!", "#00P1575!"} << 2;
    QTest::newRow("acceleration: a stop is never pushed past the position asked")
        << accel
        << QStringList{"send@0 #00P1500!", "left@1 1", "send@100 #00P1600!", "left@101 2",
                       "send@111 #00P1542!"}
        << QStringList{"#00P1500!", "#00P1542!", "#00P1542!"} << 1;
    // 1500 -> 1510 in 20 ms is 500 µs/s; the next position 40 ms later counts 20 ms and keeps
    // that velocity (a text of several channels spaces each channel's positions so): 1521 is
    // 50 µs/s faster, well within 20000 µs/s² x 20 ms. It never counts as a start from rest.
    QTest::newRow("acceleration: a gap longer than a servo frame keeps the velocity")
        << Motions{{0, 2000, 20000}}
        << QStringList{"send@0 #00P1500!", "left@0 1", "send@20 #00P1510!", "left@20 2",
                       "send@60 #00P1521!"}
        << QStringList{"#00P1500!", "#00P1510!", "#00P1521!"} << 0;
    QTest::newRow("speed and acceleration: the tighter holds")
        << Motions{{0, 1000, 1000000}}
        << QStringList{"send@0 #00P1500!", "left@1 1", "send@11 #00P1600!"}
        << QStringList{"#00P1500!", "#00P1511!"} << 1;

    // One text moving sixteen channels: channel 0 at speed 5000, the rest at acceleration 3,
    // after a text that left 16 frames long. Each frame waits behind those before it, but a
    // channel's gap counts one servo frame at most.
    Motions mixed{{0, 5000, 0}};
    for (int channel = 1; channel < 16; ++channel)
        mixed.append({channel, 0, 3});
    QTest::newRow("a text of sixteen channels")
        << mixed
        << QStringList{"send@0 " + sixteen(1500, 1500), "left@150 1",
                       "send@151 " + sixteen(2297, 2000)}
        << QStringList{sixteen(1500, 1500), sixteen(1601, 1502)} << 16;

    // Channel 0 waits at 1540; 1600 may replace it in the library's queue (the board then goes
    // 1500 -> 1600 in one frame) or follow it: both must hold.
    QTest::newRow("a replacement in the queue: checked against what left and what waits")
        << speed5000
        << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 #00P1540!", "send@2 #00P1600! =2"}
        << QStringList{"#00P1500!", "#00P1540!", "#00P1547!"} << 1;
    // 1601 waits behind 22 bytes that go first (its slot leaves 20 ms after 1500 at the
    // earliest). The 1648 one frame after it allows would, put in its slot, take the board from
    // 1500 to 1648 in those 20 ms: the slot's own time counts, and 1601 holds for both.
    QTest::newRow("a replacement behind other texts: against what left, at the slot's time")
        << speed5000
        << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 #01P1500!#01P1500!xxxx",
                       "send@1+22 #00P2000!", "send@1+31 #00P2000! =3"}
        << QStringList{"#00P1500!", "#01P1500!#01P1500!xxxx", "#00P1601!", "#00P1601!"} << 2;
    // At acceleration 100000 from rest, 1542 waits in a slot 20 ms after 1500. One frame after
    // it 1572 may follow, but put in its slot would take the board from rest 72 µs in those
    // 20 ms (42 allowed): no position keeps to both, and it holds at 1542.
    QTest::newRow("a replacement that cannot keep to both holds at the waiting position")
        << accel
        << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 #01P1500!#01P1500!xxxx",
                       "send@1+22 #00P2000!", "send@1+31 #00P2000! =3"}
        << QStringList{"#00P1500!", "#01P1500!#01P1500!xxxx", "#00P1542!", "#00P1542!"} << 2;
    QTest::newRow("behind a typed text no replacement: against the waiting one")
        << speed5000
        << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 #00P1540!", "send@1 hi",
                       "send@2 #00P1600!"}
        << QStringList{"#00P1500!", "#00P1540!", "hi", "#00P1587!"} << 1;
    QTest::newRow("two positions in one text: the second after the first")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 #00P1540!#00P1600!"}
        << QStringList{"#00P1500!", "#00P1540!#00P1587!"} << 1;
    QTest::newRow("a frame inside a typed text: cut in place, the rest as it is")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 ab#00P2000!cd#!"}
        << QStringList{"#00P1500!", "ab#00P1547!cd#!"} << 1;
    // Stop dropped 1540 while it may have begun: the next is checked against both.
    QTest::newRow("after a drop: against what left and what may have")
        << speed5000
        << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 #00P1540!", "drop@2",
                       "send@3 #00P1600!"}
        << QStringList{"#00P1500!", "#00P1540!", "#00P1547!"} << 1;
    QTest::newRow("a new connection: the first position goes as it is")
        << speed5000 << QStringList{"send@0 #00P1500!", "left@0 1", "reset", "send@1 #00P2500!"}
        << QStringList{"#00P1500!", "#00P2500!"} << 0;
    QTest::newRow("a text the library did not take changes nothing")
        << speed5000
        << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 #00P1540! =0", "send@2 #00P1590!"}
        << QStringList{"#00P1500!", "#00P1540!", "#00P1547!"} << 1;

    // Nothing set up on the channel moved: every text goes out byte for byte.
    QTest::newRow("channels with nothing set up untouched")
        << Motions{{1, 5000, 100}}
        << QStringList{"send@0 #00P0500!",
                       "left@0 1",
                       "send@1 #00P2500!",
                       "send@1 #3P2600!",
                       "send@1 #00P2500!#00P0500!",
                       "send@1 #00p1500!#?!",
                       "send@1 #00P1500"}
        << QStringList{"#00P0500!",          "#00P2500!",    "#3P2600!",
                       "#00P2500!#00P0500!", "#00p1500!#?!", "#00P1500"}
        << 0;
    QTest::newRow("near-miss frames of a governed channel are the board's to ignore")
        << speed5000
        << QStringList{"send@0 #00P1500!", "left@0 1", "send@1 #0P2500!", "send@1 #00P25000!",
                       "send@1 #00p2500!"}
        << QStringList{"#00P1500!", "#0P2500!", "#00P25000!", "#00p2500!"} << 0;
}

void TestWireGovernor::rows() {
    QFETCH(Motions, motions);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, out);
    QFETCH(int, cuts);
    WireGovernor governor;
    governor.setBaud(9600);
    for (const QList<int> &m : motions)
        governor.setMotion(m.at(0), {m.at(1), m.at(2)});
    static const QRegularExpression send(
        QStringLiteral("^send@(\\d+)(?:\\+(\\d+))? (.*?)(?: =(\\d+))?$"));
    static const QRegularExpression left(QStringLiteral("^left@(\\d+) (\\d+)$"));
    static const QRegularExpression drop(QStringLiteral("^drop@(\\d+)$"));
    QStringList sent;
    uint32_t ticket = 0;
    for (const QString &step : steps) {
        if (const auto m = send.match(step); m.hasMatch()) {
            sent << QString::fromLatin1(governor.govern(m.captured(3).toLatin1(),
                                                        m.captured(1).toLongLong() * 1000,
                                                        m.captured(2).toLongLong()));
            governor.queued(m.captured(4).isEmpty() ? ++ticket : m.captured(4).toUInt());
        } else if (const auto l = left.match(step); l.hasMatch()) {
            governor.left(l.captured(2).toUInt(), l.captured(1).toLongLong() * 1000);
        } else if (const auto d = drop.match(step); d.hasMatch()) {
            governor.dropped(d.captured(1).toLongLong() * 1000);
        } else if (step == QStringLiteral("reset")) {
            governor.reset();
        } else {
            QFAIL(qPrintable(QStringLiteral("bad step: ") + step));
        }
    }
    QCOMPARE(sent, out);
    QCOMPARE(governor.cuts(), quint64(cuts));
}

// What left counts, what was dropped never: the position after a drop is the one that left.
void TestWireGovernor::positionsThatLeftStayKnown() {
    WireGovernor governor;
    governor.setBaud(9600);
    QCOMPARE(governor.leftPosition(3), std::nullopt);
    governor.govern("#03P1000!#04P2000!", 0);
    governor.queued(1);
    QCOMPARE(governor.leftPosition(3), std::nullopt);
    governor.left(1, 20000);
    governor.govern("#03P1100!", 21000);
    governor.queued(2);
    governor.dropped(22000);
    QCOMPARE(governor.leftPosition(3), 1000);
    QCOMPARE(governor.leftPosition(4), 2000);
    governor.reset();
    QCOMPARE(governor.leftPosition(3), std::nullopt);
}

// A cut never leaves a channel short: the position asked is owed (once nothing waits for the
// channel) until it is reached, a newer position comes, or Stop drops what waits.
void TestWireGovernor::aCutPositionStaysOwed() {
    WireGovernor governor;
    governor.setBaud(9600);
    governor.setMotion(0, {5000, 0});
    governor.govern("#00P1500!", 0);
    governor.queued(1);
    governor.left(1, 0);
    QCOMPARE(governor.owed(), QByteArray());
    QCOMPARE(governor.govern("#00P1700!#01P0900!", 1000), QByteArray("#00P1547!#01P0900!"));
    governor.queued(2);
    QCOMPARE(governor.owed(), QByteArray()); // waits still
    governor.left(2, 2000);
    QCOMPARE(governor.owed(), QByteArray("#00P1700!"));
    // Channel 1's frame was handed over at 2000 and keeps the wire a frame: the owed one goes
    // after it, 16.4 ms at the least after channel 0's (a frame, less a byte and the margin).
    QCOMPARE(governor.govern(governor.owed(), 3000), QByteArray("#00P1630!"));
    governor.queued(3);
    governor.left(3, 12000);
    QCOMPARE(governor.govern(governor.owed(), 13000), QByteArray("#00P1677!"));
    governor.queued(4);
    governor.left(4, 13000);
    QCOMPARE(governor.govern(governor.owed(), 23000), QByteArray("#00P1700!"));
    governor.queued(5);
    governor.left(5, 22000);
    QCOMPARE(governor.owed(), QByteArray());

    // A newer position takes the owed one's place; Stop forgets it.
    governor.govern("#00P2100!", 23000);
    governor.queued(5);
    governor.govern("#00P1720!", 23000);
    governor.queued(6);
    governor.left(6, 24000);
    QCOMPARE(governor.owed(), QByteArray());
    governor.govern("#00P2100!", 25000);
    governor.queued(7);
    governor.left(7, 25000);
    QVERIFY(!governor.owed().isEmpty());
    governor.dropped(26000);
    QCOMPARE(governor.owed(), QByteArray());
}

QTEST_GUILESS_MAIN(TestWireGovernor)
#include "test_wire_governor.moc"
