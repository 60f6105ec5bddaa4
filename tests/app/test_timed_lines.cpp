// Timed lines played by the window's runner, with the device library recorded: the eased steps
// go out, the sliders of set-up channels follow without sending, Stop ends the move where it is.
#include "ChannelModel.h"
#include "CommandList.h"
#include "Pictures.h"
#include "RecordedWindowFixture.h"
#include "TimedLine.h"

#include <QtTest>

namespace {

// The positions of channel 0 sent so far, and whether anything else was called.
QList<int> channel0Sent(bool *other = nullptr) {
    QList<int> positions;
    for (const QString &call : KxRecorder::calls()) {
        if (call.startsWith(QLatin1String("exec(#00P")) && call.size() == 15)
            positions << call.mid(9, 4).toInt();
        else if (other)
            *other = true;
    }
    return positions;
}

// Channel 0 set up over the whole range, at home 500 (where an unset slider starts): its slider
// follows what is sent to it, as a channel that is not set up never does.
void setUpChannel0(WindowFixture &fx) {
    fx.writeRegistry(WindowFixture::standardValues() +
                     QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\r\n"
                                    "\"Min0\"=dword:000001f4\r\n\"Max0\"=dword:000009c4\r\n"
                                    "\"Home0\"=dword:000001f4\r\n"));
}

// Runs a four-second move of channel 0 (and a plain line after it) until it is under way.
// `forget`: as connectOnCom1's.
void startLongMove(TMainForm &w, bool forget = true) {
    w.CmdLoopRun = false;
    w.Commands().setText("#00P2500!T4000\r\n#01P1500!\r\n");
    connectOnCom1(w, forget);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    QTRY_VERIFY_WITH_TIMEOUT(channel0Sent().size() >= 5, 5000);
}

} // namespace

class TestTimedLines : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CurrentCommand.clear();
        RunIndex = 0;
    }

    void sliderFollowsTheMove() {
        RecordedWindowFixture fx;
        setUpChannel0(fx);
        TMainForm &w = fx.start();
        w.CmdLoopRun = false;
        w.Commands().setText("#00P1500!T300\r\n");
        connectOnCom1(w);
        w.SpeedButtonRunCmd->click();
        w.MainTimerTimer(w.MainTimer);
        QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#00P1500!T300"));
        QCOMPARE(w.MainRichEdit->textCursor().selectedText(), QStringLiteral("#00P1500!T300"));
        // Ends with the move: the run picture comes back once the line's time is up.
        QVERIFY(showsPicture(w, "BMP_STOP"));
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(w, "BMP_RUN"), 5000);

        bool other = false;
        const QList<int> sent = channel0Sent(&other);
        QVERIFY(!other);
        // From the slider's 500, in increasing steps, to the exact pose; each one sent once,
        // by the runner: the slider following it sends nothing.
        QVERIFY2(sent.size() > 10, qPrintable(QString::number(sent.size())));
        QCOMPARE(sent.back(), 1500);
        for (qsizetype i = 1; i + 1 < sent.size(); ++i)
            QVERIFY(sent[i] > sent[i - 1]);
        QVERIFY(sent.front() > 500);
        QCOMPARE(w.TrackBar1->Position(), 1500);
        QVERIFY(CurrentCommand.isEmpty());
    }

    void stopMidMove() {
        RecordedWindowFixture fx;
        setUpChannel0(fx);
        TMainForm &w = fx.start();
        startLongMove(w);
        if (QTest::currentTestFailed())
            return;
        w.SpeedButtonRunCmd->click();
        QVERIFY(showsPicture(w, "BMP_RUN"));
        const QStringList calls = KxRecorder::calls();
        QCOMPARE(calls.back(), QStringLiteral("drop"));
        const int where = w.TrackBar1->Position();
        QVERIFY(where > 500 && where < 2500);
        QCOMPARE(channel0Sent().back(), where);
        QTest::qWait(200);
        QCOMPARE(KxRecorder::calls(), calls);
        QCOMPARE(w.TrackBar1->Position(), where);
    }

    // The user takes channel 0 over while the move drives it: the run ends as Stop ends it
    // (Run shows stopped) and the slider's position is the last thing the channel gets.
    void sliderDuringMoveEndsTheRun() {
        RecordedWindowFixture fx;
        setUpChannel0(fx);
        TMainForm &w = fx.start();
        startLongMove(w);
        if (QTest::currentTestFailed())
            return;
        w.TrackBar1->SetPosition(1000);
        QVERIFY(showsPicture(w, "BMP_RUN"));
        QVERIFY(!w.MainTimer->Enabled());
        QTRY_COMPARE(channel0Sent().back(), 1000);
        // Past the time of several more steps: none of the move followed.
        const qsizetype count = channel0Sent().size();
        QElapsedTimer elapsed;
        elapsed.start();
        QTRY_VERIFY(elapsed.elapsed() > 200);
        QCOMPARE(channel0Sent().size(), count);
        QCOMPARE(w.TrackBar1->Position(), 1000);
    }

    // Disconnect and a lost board end a running move at once: no step follows, on this
    // connection or the next, and the slider stays where the last step sent it.
    void moveEndsWithTheBoard_data() {
        QTest::addColumn<bool>("lost");
        QTest::newRow("Disconnect") << false;
        QTest::newRow("lost board") << true;
    }
    void moveEndsWithTheBoard() {
        QFETCH(bool, lost);
        RecordedWindowFixture fx;
        setUpChannel0(fx);
        TMainForm &w = fx.start();
        // The recorder keeps the port open: a gone device shows on it.
        startLongMove(w, false);
        if (QTest::currentTestFailed())
            return;
        if (lost) {
            KxRecorder::setDeviceGone(true);
            QTRY_VERIFY(!w.IsConnected());
            QCOMPARE(fx.messages.size(), 1);
        } else {
            w.ButtonComClose->click();
            QVERIFY(!w.IsConnected());
        }
        QVERIFY(!w.MainTimer->Enabled());
        QVERIFY(showsPicture(w, "BMP_RUN"));
        const QList<int> sent = channel0Sent();
        const int where = w.TrackBar1->Position();
        QVERIFY(where > 500 && where < 2500);
        QCOMPARE(sent.back(), where);
        QTest::qWait(200);
        QCOMPARE(channel0Sent(), sent);

        // The next connection gets only what the user asks for.
        KxRecorder::setDeviceGone(false);
        connectOnCom1(w);
        QTest::qWait(200);
        QVERIFY(channel0Sent().isEmpty());
        QCOMPARE(w.TrackBar1->Position(), where);
    }

    // A set-up channel starts from its home and moves within its limits: the move is planned
    // toward the limited pose, so every step is inside them and the slider ends at the limit.
    void setUpChannelMovesWithinLimits() {
        RecordedWindowFixture fx;
        fx.writeRegistry(
            WindowFixture::standardValues() +
            QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\r\n"
                           "\"Min3\"=dword:000003e8\r\n\"Max3\"=dword:000007d0\r\n"
                           "\"Home3\"=dword:000005dc\r\n"));
        TMainForm &w = fx.start();
        QCOMPARE(w.TrackBar4->Position(), 1500);
        w.CmdLoopRun = false;
        w.Commands().setText("#03P2500!T300\r\n");
        connectOnCom1(w);
        w.SpeedButtonRunCmd->click();
        w.MainTimerTimer(w.MainTimer);
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(w, "BMP_RUN"), 5000);
        QList<int> sent;
        for (const QString &call : KxRecorder::calls()) {
            QVERIFY2(call.startsWith(QLatin1String("exec(#03P")), qPrintable(call));
            sent << call.mid(9, 4).toInt();
        }
        QVERIFY(sent.size() > 10);
        QVERIFY(sent.front() > 1500);
        for (qsizetype i = 1; i + 1 < sent.size(); ++i)
            QVERIFY2(sent[i] > sent[i - 1] && sent[i] <= 2000,
                     qPrintable(QString::number(sent[i])));
        QCOMPARE(sent.back(), 2000);
        QCOMPARE(w.TrackBar4->Position(), 2000);
        QCOMPARE(w.Channels().position(3), 2000);
    }

    void recordItem() {
        RecordedWindowFixture fx;
        TMainForm &w = fx.start();
        QCOMPARE(w.Menu_Operate_Record->text(), QStringLiteral("Record"));
        QCOMPARE(w.Menu_Operate_Record->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
        QVERIFY(w.Menu_Operate_Record->isCheckable());
        QVERIFY(!w.Menu_Operate_Record->isChecked());
        w.Menu_Operate_Record->trigger();
        QVERIFY(w.Menu_Operate_Record->isChecked());
        w.Menu_Operate_Record->trigger();
        QVERIFY(!w.Menu_Operate_Record->isChecked());
        // Nothing moved: nothing recorded.
        QCOMPARE(w.Commands().lineCount(), 0);
    }

    // The slider's movements land at the end of the list as timed lines; what is sent live is
    // exactly what it is without recording.
    void recordSliderMovements() {
        RecordedWindowFixture fx;
        TMainForm &w = fx.start();
        w.Commands().setText("#00P1500!\r\n");
        connectOnCom1(w);
        w.TrackBar4->setFocus(); // selects channel 3, as a user's drag does
        w.Menu_Operate_Record->trigger();
        for (int position : {600, 700, 800}) {
            w.TrackBar4->SetPosition(position);
            QTest::qWait(60);
        }
        QTest::qWait(150);
        w.Menu_Operate_Record->trigger();

        QCOMPARE(KxRecorder::calls(),
                 QStringList({"exec(#03P0600!)", "exec(#03P0700!)", "exec(#03P0800!)"}));
        const int lines = w.Commands().lineCount();
        QVERIFY2(lines >= 3, qPrintable(w.Commands().lineText(0)));
        QCOMPARE(w.Commands().lineText(0), QStringLiteral("#00P1500!"));
        int last = 0;
        for (int k = 1; k < lines; ++k) {
            const std::optional<TimedLine> timed = parseTimedLine(w.Commands().lineText(k));
            QVERIFY2(timed, qPrintable(w.Commands().lineText(k)));
            QCOMPARE(timed->targets.size(), 1);
            QCOMPARE(timed->targets[0].channel, 3);
            QVERIFY(timed->targets[0].position >= last);
            last = timed->targets[0].position;
        }
        QCOMPARE(last, 800);
        // Recording stopped: a movement now is sent but not recorded.
        w.TrackBar4->SetPosition(900);
        QTest::qWait(120);
        QCOMPARE(w.Commands().lineCount(), lines);
    }
};

QTEST_MAIN(TestTimedLines)
#include "test_timed_lines.moc"
