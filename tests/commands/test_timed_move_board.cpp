// A timed move through the real link library to the paced virtual board: the servo is sent
// increasing in-between positions and ends on the exact one.
#include "KxSimProcess.h"
#include "TimedMove.h"
#include "kxlink.h"

#include <QElapsedTimer>
#include <QTest>

// Plays a timed line in real time against a virtual board process and checks what that board
// logged. The loop asks TimedMove for the step due by the clock and passes its text to the link
// library. The log is then read back as positions, which have to move steadily towards the target.
// The order matters: the board has to run before its path can be opened, and the last command has
// to be in the log before the link is closed.
class TestTimedMoveBoard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Leaves ports 1 to 20 with an empty device path; the test reaches its board by path, not
        // by port number.
        for (int port = 1; port <= 20; ++port)
            setPortDevice(port, QString());
    }

    void moveArrivesInSteps_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("up over 1000 ms") << "#03P2000!T1000" << 1500 << 2000;
        QTest::newRow("down over 600 ms") << "#03P0500!T600" << 1500 << 500;
    }
    void moveArrivesInSteps() {
        QFETCH(QString, line);
        QFETCH(int, from);
        QFETCH(int, to);
        KxSimProcess board(QStringLiteral(KXSIM_PATH));
        // The pace matches the 9600 baud the link is opened with. Timestamps put a first word
        // before each logged command, which is cut off again below.
        QVERIFY2(board.start({"--pace", "9600", "--timestamps"}), qPrintable(board.errorText()));
        QCOMPARE(kx_open(board.ptyPath().toLocal8Bit().constData(), 9600), KX_OK);

        const std::optional<TimedLine> timed = parseTimedLine(line);
        QVERIFY(timed);
        ChannelPose pose;
        pose.fill(1500); // where the virtual board's channels start
        QElapsedTimer clock;
        clock.start();
        // The move starts at 0 because its times are microseconds on this clock, hence
        // nsecsElapsed() / 1000 in the loop.
        TimedMove move(*timed, pose, 0, WireBudget{});
        int sent = 0;
        while (!move.finished(clock.nsecsElapsed() / 1000)) {
            if (const std::optional<MotionStep> step = move.takeDue(clock.nsecsElapsed() / 1000)) {
                QCOMPARE(kx_exec(step->text.toLatin1().constData()), KX_OK);
                ++sent;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // Keeps the loop from spinning; a step may go out a little late, which takeDue allows
            // for.
            QTest::qSleep(1);
        }
        QVERIFY(board.waitForLogLines(1));
        // The last bytes may still be on their way when the move is over, so the log gets up to
        // two seconds to catch up.
        QTRY_VERIFY_WITH_TIMEOUT(board.logLines().last().endsWith(timed->commands), 2000);
        QCOMPARE(kx_exit(), KX_OK);

        QList<int> positions;
        for (const QString &logged : board.logLines()) {
            const QString text = logged.section(QLatin1Char(' '), 1);
            QVERIFY2(text.startsWith(QLatin1String("#03P")) && text.size() == 9,
                     qPrintable(logged));
            positions.append(text.mid(4, 4).toInt());
        }
        // Many in-betweens, each one further along, the exact target last (the last
        // in-between may already have rounded to it).
        QVERIFY2(positions.size() > 20, qPrintable(QString::number(positions.size())));
        // The line names one channel, so each text sent holds one command and the log cannot have
        // more entries than were sent.
        QVERIFY(positions.size() <= sent);
        QCOMPARE(positions.last(), to);
        positions.removeLast();
        int before = from;
        for (int position : positions) {
            // The product is positive when both differences have the same sign. Going down from
            // 1500 to 500, a first 1490 gives -10 * -1000 = 10000; a repeated position gives 0 and
            // fails.
            QVERIFY2((position - before) * (to - from) > 0,
                     qPrintable(QStringLiteral("%1 after %2").arg(position).arg(before)));
            before = position;
        }
    }
};

QTEST_GUILESS_MAIN(TestTimedMoveBoard)
#include "test_timed_move_board.moc"
