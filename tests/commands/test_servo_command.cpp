// The position command's leading-zero rule.
#include "ServoCommand.h"

#include <QtTest>

class TestServoCommand : public QObject {
    Q_OBJECT
private slots:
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
        QTest::newRow("single-digit position") << 5 << 5 << "#05P05!";
        QTest::newRow("negative position") << 0 << -5 << "#00P0-5!";
        QTest::newRow("three-digit channel, five-digit position") << 100 << 10000 << "#100P10000!";
    }
    void rule() {
        QFETCH(int, channel);
        QFETCH(int, position);
        QFETCH(QString, command);
        QCOMPARE(servoCommand(channel, position), command);
    }

    void everySliderValueGivesNineCharacters() {
        for (int channel = 0; channel <= 15; ++channel) {
            for (int position = 500; position <= 2500; ++position) {
                const QString command = servoCommand(channel, position);
                if (command.size() != 9 || command.mid(1, 2).toInt() != channel ||
                    command.mid(4, 4).toInt() != position)
                    QFAIL(qPrintable(QStringLiteral("%1 at %2 gives %3")
                                         .arg(channel)
                                         .arg(position)
                                         .arg(command)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestServoCommand)
#include "test_servo_command.moc"
