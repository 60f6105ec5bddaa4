// The program's windows with the real device library against the virtual board.
#include "CommandList.h"
#include "KxSimProcess.h"
#include "WindowFixture.h"

#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// What the board received, without the probes of the connection.
QStringList commandsLogged(const KxSimProcess &board) {
    QStringList lines = board.logLines();
    lines.removeAll(QStringLiteral("#?!"));
    return lines;
}
} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CurrentCommand.clear();
        RunIndex = 0;
    }
    void scanFindsBoardAndSliderReachesIt();
    void chosenPortConnects();
    void sequencePlaysInOrderOnceAndLooping();
    void sequenceAtTheWiresPace();
    void boardGoneWhileConnected();
    void boardStopsReading();
};

void TestEndToEnd::scanFindsBoardAndSliderReachesIt() {
    // The scan opens the port on a thread of its own; the library must not be left with objects
    // of that thread (Qt warns when timers or notifiers are used across threads).
    QTest::failOnWarning(QRegularExpression(QStringLiteral("thread")));
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    mapOnlyPort(15, board.ptyPath());
    WindowFixture fx;
    fx.writeTable("[chs]\r\n$ProtCom=COM\r\n");
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.ButtonComOpen->click();
    // The scan runs off the GUI thread; its result comes back as an event.
    QTRY_VERIFY_WITH_TIMEOUT(w.IsConnected(), 10000);
    QCOMPARE(w.MainStatusBar->Panel(1).Text(), QStringLiteral("COM15"));
    QCOMPARE(w.ComboBoxPort->ItemIndex(), 0);

    // The user comes back to the window from the progress window and drags channel 3.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(1500);
    QTRY_COMPARE(commandsLogged(board), QStringList{"#03P1500!"});
    // The port the scan's thread opened carries a whole drag afterwards, to its last value.
    for (int position = 1510; position <= 2500; position += 10)
        w.TrackBar4->SetPosition(position);
    QTRY_COMPARE_WITH_TIMEOUT(commandsLogged(board).last(), QStringLiteral("#03P2500!"), 10000);
    w.close();
}

void TestEndToEnd::chosenPortConnects() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    mapOnlyPort(3, board.ptyPath());
    WindowFixture fx;
    TMainForm &w = fx.start();
    w.ComboBoxPort->SetItemIndex(3);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    QVERIFY(fx.messages.isEmpty());
    w.EditCmd->SetText(QStringLiteral("#07P2000!"));
    w.ButtonTest->click();
    QTRY_COMPARE(commandsLogged(board), QStringList{"#07P2000!"});
    w.close();
}

void TestEndToEnd::sequencePlaysInOrderOnceAndLooping() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    mapOnlyPort(2, board.ptyPath());
    WindowFixture fx;
    TMainForm &w = fx.start();
    w.ComboBoxPort->SetItemIndex(2);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    const QStringList lines{"#00P1000!", "#01P1500!", "#02P2000!"};
    w.Commands().setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    w.MainTimer->SetInterval(20);

    w.CmdLoopRun = false;
    w.SpeedButtonRunCmd->click();
    QTRY_VERIFY(!w.MainTimer->Enabled());
    QTRY_COMPARE(commandsLogged(board), lines);

    w.CmdLoopRun = true;
    w.SpeedButtonRunCmd->click();
    QTRY_VERIFY(commandsLogged(board).size() >= 9);
    w.SpeedButtonRunCmd->click();
    QVERIFY(!w.MainTimer->Enabled());
    const QStringList played = commandsLogged(board);
    for (int i = 0; i < played.size(); ++i)
        QCOMPARE(played.at(i), lines.at(i % 3));
    w.close();
}

// At 1 ms a line, far faster than 9600 baud carries, the runner still plays every line once and
// in order, and ends with the last line on the board.
void TestEndToEnd::sequenceAtTheWiresPace() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    mapOnlyPort(2, board.ptyPath());
    WindowFixture fx;
    TMainForm &w = fx.start();
    w.ComboBoxPort->SetItemIndex(2);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    QStringList lines;
    for (int k = 0; k < 40; ++k)
        lines << QStringLiteral("#%1P%2!")
                     .arg(k % 3, 2, 10, QLatin1Char('0'))
                     .arg(600 + 10 * k, 4, 10, QLatin1Char('0'));
    lines.insert(20, QStringLiteral("typed text"));
    w.Commands().setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    w.MainTimer->SetInterval(1);
    w.CmdLoopRun = false;
    w.SpeedButtonRunCmd->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.MainTimer->Enabled(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(commandsLogged(board), lines, 10000);
    QTest::qWait(100);
    QCOMPARE(commandsLogged(board), lines);
    w.close();
}

void TestEndToEnd::boardGoneWhileConnected() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    mapOnlyPort(1, board.ptyPath());
    WindowFixture fx;
    fx.writeTable("[chs]\r\n$BoardLost=Lost COM%s\r\n");
    TMainForm &w = fx.start();
    w.ComboBoxPort->SetItemIndex(1);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    QVERIFY(board.stop(SIGKILL));
    // The window notices (from a send or its own check) and goes back to disconnected, once.
    for (int position = 600; position <= 1000; position += 100)
        w.TrackBar1->SetPosition(position);
    QTRY_VERIFY(!w.IsConnected());
    // Changes made in one pass of the event loop show the newest one pass later.
    QTRY_COMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#00P1000!"));
    QVERIFY(w.ButtonComOpen->Enabled());
    QCOMPARE(fx.messageTexts(), QStringList{"Lost COM1"});
    w.close();
}

// A board that has stopped taking bytes (the virtual board halted, its line held off as by
// flow control) is lost after the stall limit, with the same message as an unplugged one.
void TestEndToEnd::boardStopsReading() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    mapOnlyPort(2, board.ptyPath());
    WindowFixture fx;
    fx.writeTable("[chs]\r\n$BoardLost=Lost COM%s\r\n");
    TMainForm &w = fx.start();
    w.ComboBoxPort->SetItemIndex(2);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    const auto boardPid = pid_t(board.process().processId());
    QVERIFY(::kill(boardPid, SIGSTOP) == 0);
    const int line = ::open(QFile::encodeName(board.ptyPath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(line >= 0);
    QVERIFY(::tcflow(line, TCOOFF) == 0);
    QElapsedTimer clock;
    clock.start();
    for (int position = 600; position <= 1000; position += 100)
        w.TrackBar1->SetPosition(position);
    w.EditCmd->setText(QStringLiteral("#00P1500!#01P1500!#02P1500!#03P1500!"));
    w.ButtonTest->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsConnected(), 15000);
    QVERIFY(clock.elapsed() >= 2500);
    QCOMPARE(fx.messageTexts(), QStringList{"Lost COM2"});
    QVERIFY(w.ButtonComOpen->Enabled());
    ::tcflow(line, TCOON);
    ::close(line);
    ::kill(boardPid, SIGCONT);
    w.close();
}

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
