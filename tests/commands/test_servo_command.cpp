// The position command's leading-zero rule.
#include "ServoCommand.h"

#include <QtTest>

// Checks the texts that drive servo channels, first built from numbers and then read back. Each
// function ending in _data fills a table, and Qt Test runs the slot of the same name once per row,
// where QFETCH takes the values by column name. The full sweep feeds what servoCommand builds into
// isPositionCommands, so builder and reader have to agree on the format. The last two tables deal
// with frames that are cut: those spread over several texts, and the one still open at the end of
// what was sent. The slots share no state and can run in any order.
class TestServoCommand : public QObject {
    Q_OBJECT
private slots:
    // The expected texts put one "0" before a channel below 10 and one before a position below
    // 1000. Channel 9 at 999 gets both, channel 10 at 1000 gets neither.
    void rule_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("command");
        QTest::newRow("channel 0, lowest position") << 0 << 500 << "#00P0500!";
        QTest::newRow("channel 9, position 999") << 9 << 999 << "#09P0999!";
        QTest::newRow("channel 10, position 1000") << 10 << 1000 << "#10P1000!";
        QTest::newRow("channel 15, highest position") << 15 << 2500 << "#15P2500!";
        QTest::newRow("example 3 at 1500") << 3 << 1500 << "#03P1500!";
        QTest::newRow("example 12 at 500") << 12 << 500 << "#12P0500!";
        QTest::newRow("example 0 at 2500") << 0 << 2500 << "#00P2500!";
        // Outside the sliders' ranges the rule is followed as written: one "0", no clamping.
        QTest::newRow("negative channel, short position") << -1 << 50 << "#0-1P050!";
        // 5 is below 1000 and still gets a single zero, so the text is P05 and not P0005.
        QTest::newRow("single-digit position") << 5 << 5 << "#05P05!";
        // The zero goes in front of the sign, because -5 is below 1000 as well.
        QTest::newRow("negative position") << 0 << -5 << "#00P0-5!";
        // Nothing is cut to a fixed width: these numbers give eleven characters instead of nine.
        QTest::newRow("three-digit channel, five-digit position") << 100 << 10000 << "#100P10000!";
    }
    void rule() {
        QFETCH(int, channel);
        QFETCH(int, position);
        QFETCH(QString, command);
        QCOMPARE(servoCommand(channel, position), command);
    }

    // Goes through all 16 * 2001 = 32016 pairs in one slot; the first wrong pair ends it, and the
    // message names the pair.
    void everySliderValueGivesNineCharacters() {
        for (int channel = 0; channel <= 15; ++channel) {
            for (int position = 500; position <= 2500; ++position) {
                const QString command = servoCommand(channel, position);
                // The size is checked along with the digits because the offsets hold for the
                // nine-character form: in "#03P1500!" mid(1, 2) is "03" and mid(4, 4) is "1500".
                if (command.size() != 9 || command.mid(1, 2).toInt() != channel ||
                    command.mid(4, 4).toInt() != position)
                    QFAIL(qPrintable(QStringLiteral("%1 at %2 gives %3")
                                         .arg(channel)
                                         .arg(position)
                                         .arg(command)));
                if (!isPositionCommands(command))
                    QFAIL(qPrintable(command + QStringLiteral(" is not a position command")));
            }
        }
    }

    // What a strict player accepts: whole position commands back to back, nothing else.
    void positionCommands_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one") << "#03P1500!" << true;
        QTest::newRow("two back to back") << "#03P1500!#15P2500!" << true;
        QTest::newRow("limits") << "#00P0500!#15P2500!" << true;
        // No command at all is refused too, so a caller cannot take an empty line for a list of
        // zero commands.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("channel 16") << "#16P1500!" << false;
        // This row and the next lie one step outside 0500 to 2500, the limits accepted above.
        QTest::newRow("position 0499") << "#03P0499!" << false;
        QTest::newRow("position 2501") << "#03P2501!" << false;
        QTest::newRow("short channel") << "#3P1500!" << false;
        QTest::newRow("lower-case p") << "#03p1500!" << false;
        QTest::newRow("probe") << "#?!" << false;
        QTest::newRow("blank after") << "#03P1500! " << false;
        QTest::newRow("a second one cut") << "#03P1500!#04P15" << false;
        // "+500" fills the four places and toInt() would read it as 500, so a numeric conversion
        // alone would let it pass.
        QTest::newRow("sign in the digits") << "#03P+500!" << false;
        // U+0661 is a digit one to Unicode, and QChar::isDigit() agrees; the format takes ASCII
        // digits.
        QTest::newRow("other digits") << QString::fromUtf8("#03P\u0661500!") << false;
        QTest::newRow("nine other characters") << "#03X1500!" << false;
    }
    void positionCommands() {
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        QCOMPARE(isPositionCommands(line), accepted);
    }

    // Frames the board reads across texts sent one after the other: "frame@texts" each.
    void commandsAcrossTexts_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QStringList>("found");
        // Both frames lie whole inside one text, so neither is reported.
        QTest::newRow("whole commands")
            << QStringList{"#03P1500!", "#04P1500!"} << false << QStringList{};
        // "#03P2" and "400!" join to "#03P2400!", and the indexes of both texts follow the "@".
        QTest::newRow("one split in two")
            << QStringList{"#03P2", "400!"} << false << QStringList{"#03P2400!@0,1"};
        // The empty text adds no character but its index is still listed. The frame has a
        // one-digit channel and a five-digit position, a form the strict reader above refuses.
        QTest::newRow("over three, an empty text inside")
            << QStringList{"#3P", "", "02600!"} << false << QStringList{"#3P02600!@0,1,2"};
        QTest::newRow("a '#' in the next text starts anew")
            << QStringList{"#03P2", "#04P1500!"} << false << QStringList{};
        QTest::newRow("lower case")
            << QStringList{"x#03p", "2400!y"} << false << QStringList{"#03p2400!@0,1"};
        // Looping puts text 0 after text 2, so the indexes come in sending order, 2 before 0.
        QTest::newRow("the last into the first, looping")
            << QStringList{"400!", "#03P1200!", "#03P2"} << true << QStringList{"#03P2400!@2,0"};
        QTest::newRow("the last into the first, not looping")
            << QStringList{"400!", "#03P1200!", "#03P2"} << false << QStringList{};
        // The texts join to "#0?!", a finished frame that names no position.
        QTest::newRow("not a command") << QStringList{"#0", "?!"} << false << QStringList{};
    }
    void commandsAcrossTexts() {
        QFETCH(QStringList, texts);
        QFETCH(bool, loop);
        QFETCH(QStringList, found);
        QStringList got;
        // The leading :: is needed: inside the class the plain name finds this slot, which takes
        // no arguments.
        for (const CommandAcrossTexts &across : ::commandsAcrossTexts(texts, loop)) {
            QStringList indexes;
            for (const qsizetype k : across.texts)
                indexes << QString::number(k);
            got << across.frame + u'@' + indexes.join(u',');
        }
        QCOMPARE(got, found);
    }

    void openFrame_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("open");
        QTest::newRow("nothing open") << "#03P1500!"
                                      << "";
        QTest::newRow("a frame begun") << "#03P1500!#04P2"
                                       << "#04P2";
        // The second '#' drops the unfinished "#03P", so what is open begins at the last '#'.
        QTest::newRow("a '#' restarts") << "#03P#04"
                                        << "#04";
        QTest::newRow("'!' outside a frame") << "ab!"
                                             << "";
        QTest::newRow("empty") << ""
                               << "";
        // Nine characters are open here and a '!' would still complete the command; with the
        // tenth, in the next row, the frame is given up and counts as not open.
        QTest::newRow("the longest that can still name a position") << "x#03P02400"
                                                                    << "#03P02400";
        QTest::newRow("too long to name one") << "#03P024000"
                                              << "";
    }
    void openFrame() {
        QFETCH(QString, sent);
        QFETCH(QString, open);
        QCOMPARE(::openFrame(sent), open);
    }
};

QTEST_GUILESS_MAIN(TestServoCommand)
#include "test_servo_command.moc"
