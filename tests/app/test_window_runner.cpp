// The window's runner over the recording stand-in: it waits only for its own line, a line that
// had to wait goes out without another tick, and a line that cannot be sent whole is refused.
#include "ChannelModel.h"
#include "CommandList.h"
#include "RecordedWindowFixture.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// The texts the library was given, in order.
QStringList sent() {
    QStringList texts;
    for (const QString &call : KxRecorder::calls()) {
        if (call.startsWith(QLatin1String("exec(")))
            texts << call.mid(5, call.size() - 6);
    }
    return texts;
}

} // namespace

class TestWindowRunner : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CurrentCommand.clear();
        RunIndex = 0;
    }
    void waitsOnlyForItsOwnLine_data();
    void waitsOnlyForItsOwnLine();
    void waitingLineGoesOutWithoutAnotherTick();
    void lineGoesOutWhileTheWindowIsBusy_data();
    void lineGoesOutWhileTheWindowIsBusy();
    void lineWithNulIsRefused();
    void malformedTimedLineIsNamed_data();
    void malformedTimedLineIsNamed();
    void stretchedTimedLineIsNamed();
    void disconnectEndsTheRun();
};

// A slider command still waiting in the library's queue never costs the runner a tick; its own
// line still waiting does, and nothing of the tick shows then.
void TestWindowRunner::waitsOnlyForItsOwnLine_data() {
    QTest::addColumn<bool>("ownLineWaits");
    QTest::addColumn<bool>("sliderWaits");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("highlighted");
    const QString slider = QStringLiteral("#15P1600!");
    QTest::newRow("nothing waiting")
        << false << false << QStringList{"#00P1000!", slider, "#01P1100!"} << "#01P1100!";
    QTest::newRow("only a slider command waiting")
        << false << true << QStringList{"#00P1000!", slider, "#01P1100!"} << "#01P1100!";
    QTest::newRow("its own line waiting")
        << true << false << QStringList{"#00P1000!", slider} << "#00P1000!";
    QTest::newRow("its own line and a slider command waiting")
        << true << true << QStringList{"#00P1000!", slider} << "#00P1000!";
}

void TestWindowRunner::waitsOnlyForItsOwnLine() {
    QFETCH(bool, ownLineWaits);
    QFETCH(bool, sliderWaits);
    QFETCH(QStringList, texts);
    QFETCH(QString, highlighted);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.CmdLoopRun = false;
    w.Commands().setText("#00P1000!\r\n#01P1100!\r\n#02P1200!\r\n");
    connectOnCom1(w, false);
    // No tick of the timer's own (nor a line sent ahead at one) before the test sets the waits.
    w.MainTimer->SetInterval(60000);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    KxRecorder::setTicketWaiting(KxRecorder::lastTicket(), ownLineWaits);
    w.RadioGroup16CH->SetItemIndex(15);
    w.TrackBar16->SetPosition(1600);
    KxRecorder::setTicketWaiting(KxRecorder::lastTicket(), sliderWaits);
    w.MainTimerTimer(w.MainTimer);
    QCOMPARE(sent(), texts);
    QCOMPARE(w.MainRichEdit->textCursor().selectedText(), highlighted);
    QCOMPARE(RunIndex, int(texts.size()) - 1);
    QVERIFY(w.MainTimer->Enabled());
}

// The tick that found its predecessor waiting is not lost: its line follows as soon as the
// predecessor has left, before the next tick, and only once.
void TestWindowRunner::waitingLineGoesOutWithoutAnotherTick() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.CmdLoopRun = true;
    w.Commands().setText("#00P1000!\r\n#01P1100!\r\n");
    connectOnCom1(w, false);
    w.MainTimer->SetInterval(60000); // no tick of the timer's own during the test
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    const uint32_t first = KxRecorder::lastTicket();
    KxRecorder::setTicketWaiting(first, true);
    w.MainTimerTimer(w.MainTimer);
    w.MainTimerTimer(w.MainTimer);
    QTest::qWait(20);
    QCOMPARE(sent(), QStringList{"#00P1000!"});
    KxRecorder::setTicketWaiting(first, false);
    QTRY_COMPARE(sent(), (QStringList{"#00P1000!", "#01P1100!"}));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#01P1100!"));
    QTest::qWait(20);
    QCOMPARE(sent(), (QStringList{"#00P1000!", "#01P1100!"}));
    QCOMPARE(RunIndex, 0);
}

// A plain line goes out at its tick from the engine's thread while the window is busy and
// handles no event; the window catches up afterwards without sending it again. A line edited
// before its tick goes out as it reads then, from the window.
void TestWindowRunner::lineGoesOutWhileTheWindowIsBusy_data() {
    QTest::addColumn<bool>("edited");
    QTest::newRow("list as it was") << false;
    QTest::newRow("line edited before its tick") << true;
}

void TestWindowRunner::lineGoesOutWhileTheWindowIsBusy() {
    QFETCH(bool, edited);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.CmdLoopRun = false;
    w.Commands().setText("#00P1000!\r\n#01P1100!\r\n#02P1200!\r\n");
    connectOnCom1(w);
    w.MainTimer->SetInterval(100);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    if (edited)
        w.Commands().setText("#00P1000!\r\n#01P1500!\r\n#02P1200!\r\n");
    const QStringList ahead =
        edited ? QStringList{"#00P1000!"} : QStringList{"#00P1000!", "#01P1100!"};
    // Busy without handling events: until the line has gone, or long past its tick.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < (edited ? 400 : 5000) && sent().size() < 2) {
    }
    QCOMPARE(sent(), ahead);
    QCOMPARE(RunIndex, 1);

    const QString second = edited ? QStringLiteral("#01P1500!") : QStringLiteral("#01P1100!");
    QTRY_VERIFY_WITH_TIMEOUT(!w.MainTimer->Enabled(), 5000);
    QCOMPARE(sent(), (QStringList{"#00P1000!", second, "#02P1200!"}));
    QCOMPARE(RunIndex, 0);
    QCOMPARE(w.Channels().position(1), edited ? 1500 : 1100);
}

// The library takes texts up to a NUL byte: a line holding one is refused, never sent cut. The
// status bar names the line (from the language table) once, and the run goes on past it.
void TestWindowRunner::lineWithNulIsRefused() {
    RecordedWindowFixture fx;
    fx.writeTable("[chs]\r\n$LineNotSent=Line %s refused\r\n");
    TMainForm &w = fx.start();
    w.CmdLoopRun = true;
    w.Commands().setText(QStringLiteral("#00P1000!\r\n#01P") + QChar(0) +
                         QStringLiteral("1100!\r\n#02P1200!\r\n"));
    QCOMPARE(w.Commands().lineCount(), 3);
    connectOnCom1(w, false);
    w.SpeedButtonRunCmd->click();
    // As the timer delivers its ticks: through the handlers' error guard.
    for (int i = 0; i < 2; ++i)
        runGuarded([&w] { w.MainTimerTimer(w.MainTimer); });
    QCOMPARE(sent(), QStringList{"#00P1000!"});
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("Line 2 refused"));
    QCOMPARE(fx.messageTexts(), QStringList{});
    QVERIFY(w.MainTimer->Enabled());
    QCOMPARE(RunIndex, 2);
    runGuarded([&w] { w.MainTimerTimer(w.MainTimer); });
    QCOMPARE(sent(), (QStringList{"#00P1000!", "#02P1200!"}));
    QCOMPARE(RunIndex, 0);
}

// A line shaped like a timed line whose T is not a duration: the status bar names it when the
// runner reaches it, and it goes out as it stands.
void TestWindowRunner::malformedTimedLineIsNamed_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("named");
    QTest::newRow("leading zero") << "#00P1000!T0800" << true;
    QTest::newRow("zero") << "#00P1000!T0" << true;
    QTest::newRow("too long") << "#00P1000!T99999" << true;
    QTest::newRow("plain") << "#00P1000!" << false;
}

void TestWindowRunner::malformedTimedLineIsNamed() {
    QFETCH(QString, line);
    QFETCH(bool, named);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.Commands().setText(QStringLiteral("#01P0600!\r\n") + line + QStringLiteral("\r\n"));
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    w.MainTimerTimer(w.MainTimer);
    QCOMPARE(sent(), (QStringList{"#01P0600!", line}));
    const QString status = w.MainStatusBar->Panel(2).Text();
    QCOMPARE(status.startsWith(QStringLiteral("Line 2: the T is not a duration")), named);
    QVERIFY(status.endsWith(line));
}

// Channel 3 may move 1000 µs a second: a timed line sending it 1000 µs in 100 ms takes T1571
// instead (the cosine ease's top speed), and the status bar says so.
void TestWindowRunner::stretchedTimedLineIsNamed() {
    RecordedWindowFixture fx;
    fx.writeRegistry(WindowFixture::standardValues(QStringLiteral("eng")) + channelsSection() +
                     QStringLiteral("\"Speed3\"=dword:000003e8\r\n"));
    TMainForm &w = fx.start();
    w.Commands().setText("#03P1000!\r\n#03P2000!T100\r\n");
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    w.MainTimerTimer(w.MainTimer);
    QCOMPARE(w.MainStatusBar->Panel(2).Text(),
             QStringLiteral("Line 2: slowed down to keep within the channels' speed and "
                            "acceleration:  T100 → T1571"));
    w.SpeedButtonRunCmd->click();
}

// Disconnect ends the run with the connection: nothing more goes out, Run shows stopped, and
// the next connection receives only what the user asks for.
void TestWindowRunner::disconnectEndsTheRun() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.Commands().setText("#00P1000!\r\n#01P1100!\r\n");
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    w.ButtonComClose->click();
    QVERIFY(!w.MainTimer->Enabled());
    QVERIFY(showsPicture(w, "BMP_RUN"));
    connectOnCom1(w);
    QTest::qWait(50);
    QCOMPARE(sent(), QStringList{});
}

QTEST_MAIN(TestWindowRunner)
#include "test_window_runner.moc"
