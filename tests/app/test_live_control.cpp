// Sliders, the Test button, the command list's Add/Insert/Open/Save and the sequence runner,
// driven through the main window with the device library recorded.
#include "CommandList.h"
#include "FifoWatchdog.h"
#include "Pictures.h"
#include "RecordedWindowFixture.h"
#include "kxlink.h"

#include <QTextBlock>
#include <QtTest>
#include <optional>

class TestLiveControl : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CurrentCommand.clear();
        RunIndex = 0;
    }
    void sliderBuildsAndSends();
    void sliderWhileDisconnectedSendsNothing();
    void changesInOnePassShowOnce();
    void sliderUsesSelectedChannel();
    void releaseSendsAgain();
    void testButton_data();
    void testButton();
    void addAndInsertFromWindow();
    void addAndInsertNeedACommand();
    void readOnlyListStillTakesProgramEdits();
    void typedBreaksAreLineBreaks();
    void openAndSaveThroughDialogs();
    void openFailureKeepsList();
    void openRefusesWhatIsNotARegularFile_data();
    void openRefusesWhatIsNotARegularFile();
    void runnerPlaysOnceAndStops();
    void runnerLoopsAndStopStartResumes();
    void runnerStartNeedsConnectionButStopDoesNot();
    void runnerEmptyListKeepsRunning();
    void runnerIntervalZeroGivesNoTicks();
    void runnerHighlightsTheLineItSends();
    void runnerWaitsForTheWire();
    void stopDropsWhatWaits();
    void wheelSendsTheSlidersOwnChannel();
};

void TestLiveControl::sliderBuildsAndSends() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.TrackBar4->setFocus();
    QCOMPARE(w.RadioGroup16CH->ItemIndex(), 3);
    w.TrackBar4->SetPosition(1500);
    QCOMPARE(CurrentCommand, QStringLiteral("#03P1500!"));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#03P1500!"));
    QCOMPARE(KxRecorder::calls(), execs({"#03P1500!"}));
}

// Changes that come in one pass of the event loop (a starved window finding a drag's events
// waiting) each go to the library, which keeps only the newest for the wire; the status bar
// shows the first at once and the newest one pass later, and a text shown in between (the
// runner's line) keeps its place.
void TestLiveControl::changesInOnePassShowOnce() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(1000);
    w.TrackBar4->SetPosition(1100);
    w.TrackBar4->SetPosition(1200);
    QCOMPARE(CurrentCommand, QStringLiteral("#03P1200!"));
    QCOMPARE(KxRecorder::calls(), execs({"#03P1000!", "#03P1100!", "#03P1200!"}));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#03P1000!"));
    QTRY_COMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#03P1200!"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    w.Commands().setText(QStringLiteral("#05P0700!\r\n"));
    w.SpeedButtonRunCmd->click();
    w.TrackBar4->SetPosition(1300);
    w.TrackBar4->SetPosition(1400);
    w.MainTimerTimer(w.MainTimer);
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#05P0700!"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#05P0700!"));
    QCOMPARE(CurrentCommand, QStringLiteral("#03P1400!"));
}

void TestLiveControl::sliderWhileDisconnectedSendsNothing() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TrackBar11->setFocus();
    w.TrackBar11->SetPosition(999);
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#10P0999!"));
    QCOMPARE(CurrentCommand, QStringLiteral("#10P0999!"));
    QVERIFY(KxRecorder::calls().isEmpty());
}

void TestLiveControl::sliderUsesSelectedChannel() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.RadioGroup16CH->SetItemIndex(12);
    w.TrackBar1->SetPosition(2500); // no focus first: the selected channel counts
    QCOMPARE(CurrentCommand, QStringLiteral("#12P2500!"));
}

void TestLiveControl::releaseSendsAgain() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    connectOnCom1(w);
    w.TrackBar2->setFocus();
    QTest::keyPress(w.TrackBar2, Qt::Key_Right);
    QTest::keyRelease(w.TrackBar2, Qt::Key_Right);
    QCOMPARE(KxRecorder::calls(), execs({"#01P0501!", "#01P0501!"}));
}

void TestLiveControl::testButton_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("command") << "#00P1500!";
    QTest::newRow("empty") << "";
    QTest::newRow("lowercase and longer") << "#05p1234!!xyz ";
}

void TestLiveControl::testButton() {
    QFETCH(QString, typed);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.EditCmd->SetText(typed);
    w.ButtonTest->click();
    QVERIFY(KxRecorder::calls().isEmpty()); // disconnected: nothing at all
    connectOnCom1(w);
    w.ButtonTest->click();
    QCOMPARE(KxRecorder::calls(), execs({typed}));
    QVERIFY(CurrentCommand.isEmpty());
    QVERIFY(w.MainStatusBar->Panel(2).Text().isEmpty());
}

void TestLiveControl::addAndInsertFromWindow() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.TrackBar1->setFocus();
    w.TrackBar1->SetPosition(1000);
    w.SpeedButtonAddCmd->click();
    w.TrackBar1->SetPosition(1100);
    w.Menu_Operate_AddCmd->trigger();
    QCOMPARE(w.Commands().text(), QStringLiteral("#00P1000!\r\n#00P1100!\r\n"));
    // Caret on line 1: two Inserts go in front of it, in the order they were made.
    QTextCursor caret = w.MainRichEdit->textCursor();
    caret.setPosition(w.MainRichEdit->document()->findBlockByNumber(1).position() + 4);
    w.MainRichEdit->setTextCursor(caret);
    w.TrackBar1->SetPosition(1200);
    w.SpeedButtonInsertCmd->click();
    w.TrackBar1->SetPosition(1300);
    w.Menu_Operate_InsertCmd->trigger();
    QCOMPARE(w.Commands().text(),
             QStringLiteral("#00P1000!\r\n#00P1200!\r\n#00P1300!\r\n#00P1100!\r\n"));
}

void TestLiveControl::addAndInsertNeedACommand() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.SpeedButtonAddCmd->click();
    w.SpeedButtonInsertCmd->click();
    QCOMPARE(w.Commands().lineCount(), 0);
}

void TestLiveControl::readOnlyListStillTakesProgramEdits() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(w.MainRichEdit->ReadOnly());
    w.MainRichEdit->setFocus();
    QTest::keyClicks(w.MainRichEdit, "abc");
    QCOMPARE(w.Commands().lineCount(), 0);
    w.TrackBar3->SetPosition(700);
    w.SpeedButtonAddCmd->click();
    QCOMPARE(w.Commands().lineCount(), 1);
}

// Shift+Enter gives a real break: the list and its file see two lines, not one.
void TestLiveControl::typedBreaksAreLineBreaks() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.MainRichEdit->SetReadOnly(false);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.MainRichEdit->setFocus();
    QTest::keyClicks(w.MainRichEdit, "a");
    QTest::keyClick(w.MainRichEdit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(w.MainRichEdit, "b");
    QCOMPARE(w.Commands().lineCount(), 2);
    QCOMPARE(w.Commands().text(), QStringLiteral("a\r\nb"));
}

void TestLiveControl::openAndSaveThroughDialogs() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    QTemporaryDir dir;
    const QString source = dir.filePath("in.tvk");
    QFile in(source);
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write("#01P1000!\n\n#02P2000!\r#03P0600!");
    in.close();
    int shown = 0;
    TFileDialog::SetExecuteHook([&](TFileDialog &d) {
        ++shown;
        if (d.DialogMode() == TFileDialog::Open)
            d.SetFileName(source);
        else
            d.SetFileName(dir.filePath("out.tvk"));
        return true;
    });
    w.SpeedButtonOpen->click();
    QCOMPARE(w.Commands().lineCount(), 4);
    w.Menu_File_Save->trigger();
    TFileDialog::SetExecuteHook({});
    QCOMPARE(shown, 2);
    QFile out(dir.filePath("out.tvk"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("#01P1000!\r\n\r\n#02P2000!\r\n#03P0600!\r\n"));
    QVERIFY(fx.messages.isEmpty());
}

void TestLiveControl::openFailureKeepsList() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.TrackBar1->SetPosition(900);
    w.SpeedButtonAddCmd->click();
    const QString missing = QDir::temp().filePath("orvn-no-such-file.tvk");
    TFileDialog::SetExecuteHook([&](TFileDialog &d) {
        d.SetFileName(missing);
        return true;
    });
    w.SpeedButtonOpen->click();
    TFileDialog::SetExecuteHook({});
    QCOMPARE(
        fx.messageTexts(),
        QStringList{QStringLiteral("Cannot open file %1").arg(QDir::toNativeSeparators(missing))});
    QCOMPARE(w.Commands().text(), QStringLiteral("#00P0900!\r\n"));
}

void TestLiveControl::openRefusesWhatIsNotARegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << QStringLiteral("fifo");
    QTest::newRow("a .tvk link to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("a file over 16 MiB") << QStringLiteral("large");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

void TestLiveControl::openRefusesWhatIsNotARegularFile() {
    // Refused at once with a message naming the file; the list keeps its text. A FIFO would
    // hold the window for ever, /dev/zero read until memory runs out.
    QFETCH(QString, kind);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.Commands().setText("#00P0900!\r\n");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("strange.tvk"));
    std::optional<FifoWatchdog> fifo;
    if (kind == QLatin1String("fifo")) {
        fifo.emplace(path, std::chrono::seconds(5));
        QVERIFY(fifo->isValid());
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("large")) {
        QFile large(path);
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(16 * 1024 * 1024 + 1));
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    TFileDialog::SetExecuteHook([&](TFileDialog &d) {
        d.SetFileName(path);
        return true;
    });
    w.SpeedButtonOpen->click();
    TFileDialog::SetExecuteHook({});
    if (fifo)
        QVERIFY2(!fifo->fired(), "File > Open blocked on the FIFO");
    QCOMPARE(fx.messageTexts(),
             QStringList{QStringLiteral("%1 cannot be opened: only a regular file of at most 16 "
                                        "MiB is read.")
                             .arg(QDir::toNativeSeparators(path))});
    QCOMPARE(w.Commands().text(), QStringLiteral("#00P0900!\r\n"));
}

void TestLiveControl::runnerPlaysOnceAndStops() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.CmdLoopRun = false;
    w.Commands().setText("#00P1000!\r\n#01P1100!\r\n#02P1200!\r\n");
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    QVERIFY(w.MainTimer->Enabled());
    QVERIFY(showsPicture(w, "BMP_STOP"));
    QVERIFY(KxRecorder::calls().isEmpty()); // nothing is sent at the start
    for (int i = 0; i < 3; ++i)
        w.MainTimerTimer(w.MainTimer);
    QCOMPARE(KxRecorder::calls(), execs({"#00P1000!", "#01P1100!", "#02P1200!"}));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#02P1200!"));
    QVERIFY(!w.MainTimer->Enabled());
    QVERIFY(showsPicture(w, "BMP_RUN"));
    QCOMPARE(RunIndex, 0);
}

void TestLiveControl::runnerLoopsAndStopStartResumes() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.CmdLoopRun = true;
    w.Commands().setText("a\r\nb\r\n");
    connectOnCom1(w);
    w.Menu_Operate_RunCmd->trigger();
    for (int i = 0; i < 3; ++i)
        w.MainTimerTimer(w.MainTimer);
    w.Menu_Operate_RunCmd->trigger(); // stop after "a", "b", "a"
    QVERIFY(!w.MainTimer->Enabled());
    QCOMPARE(RunIndex, 1);
    w.Menu_Operate_RunCmd->trigger();
    w.MainTimerTimer(w.MainTimer);
    // Stop drops what still waits for the wire.
    QCOMPARE(KxRecorder::calls(), execs({"a", "b", "a"}) + QStringList{"drop"} + execs({"b"}));
}

// At a short interval the runner goes no faster than the wire: a tick while the line sent last
// still waits in the library's queue sends, shows and highlights nothing. (Only its own line
// counts: see test_window_runner.)
void TestLiveControl::runnerWaitsForTheWire() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.CmdLoopRun = false;
    w.Commands().setText("#00P1000!\r\n#01P1100!\r\n");
    // Connected as connectOnCom1 does, but the port stays open in the stand-in, which answers
    // for tickets only while a port is open.
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    KxRecorder::setInitResult(1, 0);
    w.ComboBoxPort->SetItemIndex(1);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    const qsizetype connecting = KxRecorder::calls().size();
    // The ticks come from the test: a long interval keeps the engine's thread from sending the
    // next line at a tick of the timer's own before the test has made the first one wait.
    w.MainTimer->SetInterval(60000);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    const uint32_t first = KxRecorder::lastTicket();
    KxRecorder::setTicketWaiting(first, true);
    for (int i = 0; i < 5; ++i)
        w.MainTimerTimer(w.MainTimer);
    QCOMPARE(KxRecorder::calls().mid(connecting), execs({"#00P1000!"}));
    QCOMPARE(w.MainRichEdit->textCursor().selectedText(), QStringLiteral("#00P1000!"));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#00P1000!"));
    QCOMPARE(RunIndex, 1);
    QVERIFY(w.MainTimer->Enabled());

    KxRecorder::setTicketWaiting(first, false);
    w.MainTimerTimer(w.MainTimer);
    QCOMPARE(KxRecorder::calls().mid(connecting), execs({"#00P1000!", "#01P1100!"}));
    QVERIFY(!w.MainTimer->Enabled());
}

void TestLiveControl::stopDropsWhatWaits() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.CmdLoopRun = true;
    w.Commands().setText("a\r\n");
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    KxRecorder::setPending(9);
    w.SpeedButtonRunCmd->click();
    QCOMPARE(KxRecorder::calls(), QStringList({"exec(a)", "drop"}));
    QCOMPARE(kx_pending(), 0);
}

// The wheel over a slider that does not have the focus moves that slider's own channel (down,
// toward Max, as the slider stands at Min).
void TestLiveControl::wheelSendsTheSlidersOwnChannel() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.TrackBar1->setFocus();
    QCOMPARE(w.RadioGroup16CH->ItemIndex(), 0);
    KxRecorder::reset();
    KxRecorder::setInitResult(1, 0);

    TTrackBar *bar = w.TrackBar14;
    const int before = bar->Position();
    const QPointF centre = QRectF(bar->rect()).center();
    QWheelEvent wheel(centre, bar->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    QVERIFY(bar->hasFocus());
    QCOMPARE(w.RadioGroup16CH->ItemIndex(), 13);
    QVERIFY(bar->Position() != before);
    const QStringList calls = KxRecorder::calls();
    QVERIFY(!calls.isEmpty());
    for (const QString &call : calls)
        QVERIFY2(call.startsWith(QLatin1String("exec(#13P")), qPrintable(call));
}

// Stopping works while disconnected, so a sequence left running after a disconnect can be
// stopped; starting still needs a connection.
void TestLiveControl::runnerStartNeedsConnectionButStopDoesNot() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.Commands().setText("a\r\n");
    w.SpeedButtonRunCmd->click();
    QVERIFY(!w.MainTimer->Enabled());
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    QVERIFY(w.MainTimer->Enabled());
    w.ButtonComClose->click();
    w.MainTimerTimer(w.MainTimer); // ticks go on after the disconnect
    QCOMPARE(KxRecorder::calls(), QStringList({"exit", "exec(a)"}));
    w.SpeedButtonRunCmd->click();
    QVERIFY(!w.MainTimer->Enabled());
    QVERIFY(showsPicture(w, "BMP_RUN"));
}

void TestLiveControl::runnerEmptyListKeepsRunning() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    QVERIFY(w.MainTimer->Enabled());
    QVERIFY(showsPicture(w, "BMP_STOP"));
    QVERIFY(KxRecorder::calls().isEmpty());
}

void TestLiveControl::runnerIntervalZeroGivesNoTicks() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.Commands().setText("a\r\n");
    connectOnCom1(w);
    w.MainTimer->SetInterval(0);
    w.SpeedButtonRunCmd->click();
    QVERIFY(w.MainTimer->Enabled());
    QVERIFY(!w.MainTimer->IsTicking());
    QTest::qWait(50);
    QVERIFY(KxRecorder::calls().isEmpty());
    w.MainTimer->SetInterval(10);
    QTRY_VERIFY(!KxRecorder::calls().isEmpty());
}

void TestLiveControl::runnerHighlightsTheLineItSends() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.Commands().setText("#00P1000!\r\nlonger line here\r\n\r\nx\r\n");
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    const QStringList expected{"#00P1000!", "longer line here", "", "x"};
    for (const QString &line : expected) {
        w.MainTimerTimer(w.MainTimer);
        QCOMPARE(w.MainRichEdit->textCursor().selectedText(), line);
        QCOMPARE(w.MainStatusBar->Panel(2).Text(), line);
    }
    QCOMPARE(KxRecorder::calls(), execs(expected));
}

QTEST_MAIN(TestLiveControl)
#include "test_live_control.moc"
