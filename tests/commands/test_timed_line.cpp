// Which lines are timed moves, and what they ask for.
#include "TimedLine.h"

#include <QtTest>

using Targets = QList<ChannelPosition>;
// Qt Test keeps column values by meta-type, so the list has to be declared as one before addColumn
// and QFETCH name it.
Q_DECLARE_METATYPE(Targets)

class TestTimedLine : public QObject {
    Q_OBJECT
private slots:
    void valid_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("commands");
        // One entry per channel, in the order of first mention and with the last position given:
        // channels 3, 5, 3 at 1000, 700, 2000 make {3, 2000}, {5, 700}.
        QTest::addColumn<Targets>("targets");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("one command") << "#03P2000!T800"
                                     << "#03P2000!" << Targets{{3, 2000}} << 800;
        QTest::newRow("two commands")
            << "#03P2000!#04P1200!T800"
            << "#03P2000!#04P1200!" << Targets{{3, 2000}, {4, 1200}} << 800;
        // T1 and T60000 are the ends of the accepted range; the table of refused lines holds T0
        // and T60001, just outside it.
        QTest::newRow("shortest") << "#00P0500!T1"
                                  << "#00P0500!" << Targets{{0, 500}} << 1;
        QTest::newRow("longest") << "#15P2500!T60000"
                                 << "#15P2500!" << Targets{{15, 2500}} << 60000;
        // The board ends on the later position, so the move does too; the text stays whole.
        QTest::newRow("channel named twice")
            << "#03P1000!#05P0700!#03P2000!T50"
            << "#03P1000!#05P0700!#03P2000!" << Targets{{3, 2000}, {5, 700}} << 50;
        // Channel 15 has a position of its own, so a list that is cut short or shifted by one does
        // not compare equal.
        QTest::newRow("all sixteen")
            << "#00P1500!#01P1500!#02P1500!#03P1500!#04P1500!#05P1500!#06P1500!#07P1500!"
               "#08P1500!#09P1500!#10P1500!#11P1500!#12P1500!#13P1500!#14P1500!#15P2500!T1000"
            << "#00P1500!#01P1500!#02P1500!#03P1500!#04P1500!#05P1500!#06P1500!#07P1500!"
               "#08P1500!#09P1500!#10P1500!#11P1500!#12P1500!#13P1500!#14P1500!#15P2500!"
            << Targets{{0, 1500},  {1, 1500},  {2, 1500},  {3, 1500}, {4, 1500},  {5, 1500},
                       {6, 1500},  {7, 1500},  {8, 1500},  {9, 1500}, {10, 1500}, {11, 1500},
                       {12, 1500}, {13, 1500}, {14, 1500}, {15, 2500}}
            << 1000;
    }
    void valid() {
        QFETCH(QString, line);
        QFETCH(QString, commands);
        QFETCH(Targets, targets);
        QFETCH(int, durationMs);
        const std::optional<TimedLine> timed = parseTimedLine(line);
        // QVERIFY leaves the slot when the line was not parsed, so the lines below never read an
        // empty optional.
        QVERIFY(timed);
        QCOMPARE(timed->commands, commands);
        QCOMPARE(timed->targets, targets);
        QCOMPARE(timed->durationMs, durationMs);
    }

    // Each of these is sent as it stands, as any other line is.
    void invalid_data() {
        // A line that breaks the form in one place gives no value at all, never a part of the
        // move.
        QTest::addColumn<QString>("line");
        QTest::newRow("no duration") << "#03P2000!";
        QTest::newRow("empty") << "";
        QTest::newRow("duration alone") << "T800";
        QTest::newRow("T without digits") << "#03P2000!T";
        QTest::newRow("zero") << "#03P2000!T0";
        QTest::newRow("over a minute") << "#03P2000!T60001";
        QTest::newRow("six digits") << "#03P2000!T100000";
        // As a number 0800 would be a valid 800, so it is the spelling that is refused, not the
        // value.
        QTest::newRow("leading zero") << "#03P2000!T0800";
        QTest::newRow("negative") << "#03P2000!T-800";
        // toInt() would accept the sign, which makes this a check on the characters as well.
        QTest::newRow("plus sign") << "#03P2000!T+800";
        QTest::newRow("lower-case t") << "#03P2000!t800";
        QTest::newRow("unit after the digits") << "#03P2000!T800ms";
        QTest::newRow("fraction") << "#03P2000!T80.5";
        QTest::newRow("space before T") << "#03P2000! T800";
        QTest::newRow("space after T") << "#03P2000!T 800";
        QTest::newRow("trailing space") << "#03P2000!T800 ";
        // The digits have to end the line, so a line ending left on the text is enough to make it
        // an ordinary line.
        QTest::newRow("carriage return") << "#03P2000!T800\r";
        QTest::newRow("T in the middle") << "#03P2000!T800#04P1200!";
        QTest::newRow("two durations") << "#03P2000!T800T900";
        QTest::newRow("channel 16") << "#16P2000!T800";
        QTest::newRow("position out of range") << "#03P2600!T800";
        QTest::newRow("short command") << "#3P2000!T800";
        // "#05P700!" is one digit short, and that spoils the whole line although the first command
        // is well formed.
        QTest::newRow("one short command of two") << "#03P1000!#05P700!T800";
        QTest::newRow("text before the commands") << "go#03P2000!T800";
        QTest::newRow("probe") << "#?!T800";
        // These are the digits 8, 0, 0 outside ASCII; they look like a valid duration to a
        // Unicode-aware test.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("#03P2000!T\u0668\u0660\u0660");
    }
    void invalid() {
        QFETCH(QString, line);
        QVERIFY(!parseTimedLine(line));
    }
};

QTEST_GUILESS_MAIN(TestTimedLine)
#include "test_timed_line.moc"
