// The window's runner with the real device library against the paced virtual board: while a
// slider keeps the wire busy, the runner still plays one line per tick.
#include "CommandList.h"
#include "KxSimProcess.h"
#include "WindowFixture.h"

#include <QtTest>

class TestRunnerEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CurrentCommand.clear();
        RunIndex = 0;
    }
    void oneLinePerTickWhileASliderMoves();
};

void TestRunnerEndToEnd::oneLinePerTickWhileASliderMoves() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start({"--pace", "9600"}), qPrintable(board.errorText()));
    mapOnlyPort(2, board.ptyPath());
    WindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    w.ComboBoxPort->SetItemIndex(2);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    QStringList lines;
    for (int k = 0; k < 8; ++k)
        lines << QStringLiteral("#%1P1%2!")
                     .arg(k, 2, 10, QLatin1Char('0'))
                     .arg(k, 3, 10, QLatin1Char('0'));
    w.Commands().setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    w.CmdLoopRun = false;
    w.MainTimer->SetInterval(500);
    int ticks = 0;
    const auto tick = w.MainTimer->OnTimer;
    w.MainTimer->OnTimer = [&ticks, tick](QObject *sender) {
        ++ticks;
        tick(sender);
    };

    // Channel 15's slider moves every 5 ms: more than the wire carries, so the library's queue
    // is never empty while the sequence plays.
    w.RadioGroup16CH->SetItemIndex(15);
    int moves = 0;
    QTimer slider;
    slider.setInterval(5);
    connect(&slider, &QTimer::timeout, this,
            [&] { w.TrackBar16->SetPosition(1000 + (moves++ % 2) * 1000); });
    slider.start();
    w.SpeedButtonRunCmd->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.MainTimer->Enabled(), 30000);
    slider.stop();

    QCOMPARE(ticks, int(lines.size()));
    const auto runnerLines = [&board] {
        QStringList logged = board.logLines();
        logged.removeIf([](const QString &text) { return !text.startsWith(QLatin1String("#0")); });
        return logged;
    };
    QTRY_COMPARE_WITH_TIMEOUT(runnerLines(), lines, 10000);
    QVERIFY(board.logLines().count(QStringLiteral("#15P2000!")) > 10);
    w.close();
}

QTEST_MAIN(TestRunnerEndToEnd)
#include "test_runner_end_to_end.moc"
