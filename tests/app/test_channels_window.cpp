// The channels in the main window: sliders that start at home and keep within limits, commands
// clamped from the sliders and from played lines, Go home, home on connect and Add pose, with
// the device library recorded.
#include "Channel.h"
#include "ChannelModel.h"
#include "CommandList.h"
#include "RecordedWindowFixture.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTimer>
#include <QtTest>

namespace {

// Call it before fx.start(), as the window starts with the set-up it finds stored. The
// expectations below rest on channel 3 "Elbow" with limits 1000 to 2000 and home 1500, and on
// channel 12 without a name, home 800 and maximum 900. homeOnConnect is off by default, so that
// connecting adds no home line to the recorded calls.
void writeSetUp(WindowFixture &fx, bool homeOnConnect = false) {
    fx.writeRegistry(WindowFixture::standardValues() + channelsSection(homeOnConnect));
}

// What going home sends: one line with the set-up channels in ascending order. A channel without a
// set-up has no home and is left out.
const QString homeLine = QStringLiteral("#03P1500!#12P0800!");
// Stands two spaces after the command in the status bar when the command sent differs from the one
// asked for.
const QString clampNote = QStringLiteral("(clamped to the channel's limits)");

} // namespace

class TestChannelsWindow : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CurrentCommand.clear();
        RunIndex = 0;
    }
    void nothingSetUpIsAsBefore();
    void slidersFollowOnlySetUpChannels_data();
    void slidersFollowOnlySetUpChannels();
    void slidersStartAtHome();
    void sliderKeepsWithinLimits();
    void limitsFailClosed_data();
    void limitsFailClosed();
    void commandForAnotherChannelIsClamped();
    void focusShowsTheName();
    void playedLinesAreClamped_data();
    void playedLinesAreClamped();
    void testTextIsClamped_data();
    void testTextIsClamped();
    void goHome();
    void goHomeWhileDisconnectedMovesSliders();
    void homeOnConnect_data();
    void homeOnConnect();
    void addPose_data();
    void addPose();
    void poseFollowsATimedMove();
    void setUpOkDropsWhatWaits();
    void setUpOkLeavesOtherSliders();
};

void TestChannelsWindow::nothingSetUpIsAsBefore() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    // Without a set-up the sliders span 500 to 2500 and rest at the lower end; the empty tooltip
    // tells such a channel from one that is set up.
    for (TTrackBar *bar : w.TrackBars) {
        QCOMPARE(bar->Min(), 500);
        QCOMPARE(bar->Max(), 2500);
        QCOMPARE(bar->Position(), 500);
        QVERIFY(bar->toolTip().isEmpty());
    }
    QVERIFY(!w.Menu_Operate_GoHome->isEnabled());
    QVERIFY(w.MainStatusBar->Panel(2).Text().isEmpty());
    // Focus on a channel that is not set up must leave the panel empty; focusShowsTheName has the
    // opposite case.
    w.TrackBar4->setFocus();
    QVERIFY(w.MainStatusBar->Panel(2).Text().isEmpty());
    QVERIFY(KxRecorder::calls().isEmpty());
}

// What Test, a plain line or a timed line sends moves the slider of a set-up channel; one that
// is not set up keeps its slider where it was, as the sliders always were.
void TestChannelsWindow::slidersFollowOnlySetUpChannels_data() {
    QTest::addColumn<QString>("how"); // "test", or the list line the runner plays
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<int>("slider");
    const QStringList ways{"test", "#03P1700!", "#03P1700!T60"};
    for (const QString &how : ways) {
        QTest::addRow("%s, nothing set up", qPrintable(how)) << how << false << 500;
        QTest::addRow("%s, set up", qPrintable(how)) << how << true << 1700;
    }
}

void TestChannelsWindow::slidersFollowOnlySetUpChannels() {
    QFETCH(QString, how);
    QFETCH(bool, setUp);
    QFETCH(int, slider);
    RecordedWindowFixture fx;
    if (setUp)
        writeSetUp(fx);
    TMainForm &w = fx.start();
    connectOnCom1(w);
    if (how == u"test") {
        w.EditCmd->SetText(QStringLiteral("#03P1700!"));
        w.ButtonTest->click();
    } else {
        w.CmdLoopRun = false;
        w.Commands().setText(how + QStringLiteral("\r\n"));
        w.SpeedButtonRunCmd->click();
        w.MainTimerTimer(w.MainTimer);
        // Over once the line has gone out, and its move with it.
        QTRY_VERIFY(showsPicture(w, "BMP_RUN"));
    }
    QCOMPARE(KxRecorder::calls().constLast(), QStringLiteral("exec(#03P1700!)"));
    QCOMPARE(w.TrackBar4->Position(), slider);
    QCOMPARE(w.Channels().position(3), 1700);
}

void TestChannelsWindow::slidersStartAtHome() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    // Sliders are named from 1 and channels are numbered from 0, so TrackBar4 is channel 3,
    // TrackBar13 is channel 12 and TrackBar1 is channel 0.
    QCOMPARE(w.TrackBar4->Min(), 1000);
    QCOMPARE(w.TrackBar4->Max(), 2000);
    QCOMPARE(w.TrackBar4->Position(), 1500);
    QCOMPARE(w.TrackBar13->Position(), 800);
    // Channel 0 is not set up, so it keeps the full range and starts at 500 while its neighbours
    // start at home.
    QCOMPARE(w.TrackBar1->Position(), 500);
    QCOMPARE(w.TrackBar1->Max(), 2500);
    QCOMPARE(w.TrackBar4->toolTip(), QStringLiteral("Elbow: 1500 µs"));
    QCOMPARE(w.TrackBar13->toolTip(), QStringLiteral("800 µs"));
    QVERIFY(w.TrackBar1->toolTip().isEmpty());
    // Starting sends and builds nothing, as before.
    QVERIFY(CurrentCommand.isEmpty());
    QVERIFY(w.MainStatusBar->Panel(2).Text().isEmpty());
    QVERIFY(KxRecorder::calls().isEmpty());
    QVERIFY(w.Menu_Operate_GoHome->isEnabled());
}

void TestChannelsWindow::sliderKeepsWithinLimits() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.TrackBar4->setFocus();
    // The slider's own maximum stops 2400 at 2000, so the command is already built from 2000.
    // Comparing the whole call list also shows that the correction sends no second command.
    w.TrackBar4->SetPosition(2400);
    QCOMPARE(w.TrackBar4->Position(), 2000);
    QCOMPARE(KxRecorder::calls(), execs({"#03P2000!"}));
    QCOMPARE(w.TrackBar4->toolTip(), QStringLiteral("Elbow: 2000 µs"));
    QCOMPARE(w.Channels().position(3), 2000);
    // A first touch moves from home, not from 500.
    KxRecorder::reset();
    w.TrackBar13->setFocus();
    // One key press is one step: home 800 becomes 799.
    QTest::keyClick(w.TrackBar13, Qt::Key_Left);
    QCOMPARE(KxRecorder::calls().first(), QStringLiteral("exec(#12P0799!)"));
}

// A set-up that is stored but cannot be read holds every position back from the channels
// concerned, after a message that names the file; a missing value of another setting never
// keeps the set-up from loading; with no set-up stored nothing changes.
void TestChannelsWindow::limitsFailClosed_data() {
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("utf16"); // written as UTF-16 without a byte order mark
    QTest::addColumn<bool>("told");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("stays"); // where the slider stays when told
    QString noInterval = WindowFixture::standardValues();
    noInterval.remove(QRegularExpression(QStringLiteral("\"CommandInterval\"=[^\r]*\r\n")));
    const QString stray = QStringLiteral("a stray line\r\n");
    QTest::newRow("another value missing")
        << noInterval + channelsSection(false) << false << false << QStringList{"#03P2000!"} << 0;
    QTest::newRow("a file that cannot be read, with a set-up")
        << WindowFixture::standardValues() + stray + channelsSection(false) << false << true
        << QStringList{} << 500;
    QTest::newRow("a file that cannot be read, no set-up")
        << WindowFixture::standardValues() + stray << false << false << QStringList{"#03P2400!"}
        << 0;
    // Converted at start as one with a byte order mark is: the limits hold.
    QTest::newRow("UTF-16 without a byte order mark")
        << WindowFixture::standardValues() + channelsSection(false) << true << false
        << QStringList{"#03P2000!"} << 0;
    QTest::newRow("an empty speed")
        << WindowFixture::standardValues() + channelsSection(false) + "\"Speed3\"=\"\"\r\n"
        << false << true << QStringList{} << 1500;
}

void TestChannelsWindow::limitsFailClosed() {
    QFETCH(QString, values);
    QFETCH(bool, utf16);
    QFETCH(bool, told);
    QFETCH(QStringList, sent);
    QFETCH(int, stays);
    RecordedWindowFixture fx;
    fx.writeRegistry(values);
    if (utf16) {
        const QString text = QString::fromUtf8(fx.registryBytes());
        QFile file(fx.registryFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringEncoder(QStringConverter::Utf16LE)(text));
    }
    TMainForm &w = fx.start();
    const QStringList messages = fx.messageTexts();
    const bool named = std::any_of(messages.begin(), messages.end(), [&](const QString &m) {
        return m.contains(fx.registryFile()) && m.contains(QStringLiteral("Channel"));
    });
    QCOMPARE(named, told);
    connectOnCom1(w);
    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(2400);
    QCOMPARE(KxRecorder::calls(), execs(sent));
    if (told) {
        // The slider stays where the channel was last sent; the status bar says why.
        QCOMPARE(w.TrackBar4->Position(), stays);
        QVERIFY(w.MainStatusBar->Panel(2).Text().startsWith(QStringLiteral("Channel 3")));
    }
}

void TestChannelsWindow::commandForAnotherChannelIsClamped() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    connectOnCom1(w);
    // The selector shows channel 3 while the slider of channel 0 moves without the focus.
    w.RadioGroup16CH->SetItemIndex(3);
    // The command takes its channel from the selector and its position from the slider. 2400 is
    // within the range of slider 0, so the slider does not hold it back; the limit of channel 3
    // has to be applied to the finished command, giving 2000.
    w.TrackBar1->SetPosition(2400);
    // The stored command is the clamped one, the same as was sent.
    QCOMPARE(CurrentCommand, QStringLiteral("#03P2000!"));
    QCOMPARE(KxRecorder::calls(), execs({"#03P2000!"}));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("#03P2000!  ") + clampNote);
}

void TestChannelsWindow::focusShowsTheName() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    w.show();
    // A widget gets its focus event once its window is active; without this wait the panel might
    // still be empty when it is compared.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TrackBar4->setFocus();
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("3 Elbow: 1500 µs"));
    w.TrackBar2->setFocus(); // not set up: the panel keeps what it showed
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), QStringLiteral("3 Elbow: 1500 µs"));
}

void TestChannelsWindow::playedLinesAreClamped_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("sent");
    QTest::newRow("within") << "#03P1200!"
                            << "#03P1200!";
    QTest::newRow("above") << "#03P2400!"
                           << "#03P2000!";
    QTest::newRow("not set up") << "#04P2400!"
                                << "#04P2400!";
    // Each command in a pose is held to its own channel's limits: 500 rises to 1000 on channel 3,
    // channel 4 passes unchanged, and 2500 falls to 900 on channel 12, written with four digits as
    // 0900.
    QTest::newRow("pose") << "#03P0500!#04P0500!#12P2500!"
                          << "#03P1000!#04P0500!#12P0900!";
    // Text that is no channel command must go out unchanged and without the note.
    QTest::newRow("other text") << "hello"
                                << "hello";
}

void TestChannelsWindow::playedLinesAreClamped() {
    QFETCH(QString, line);
    QFETCH(QString, sent);
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    w.CmdLoopRun = false;
    w.Commands().setText(line + QStringLiteral("\r\n"));
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    // The timer's handler is called by hand, so the line is played without waiting for the
    // interval. The comparison below then expects exactly one call, also for a pose of several
    // commands.
    w.MainTimerTimer(w.MainTimer);
    QCOMPARE(KxRecorder::calls(), execs({sent}));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(),
             line == sent ? line : sent + QStringLiteral("  ") + clampNote);
    QCOMPARE(w.Commands().lineText(0), line); // the list keeps what it holds
}

// A typed text is held to the limits like everything else; the status bar says when it was.
void TestChannelsWindow::testTextIsClamped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("above") << "#03P2400!"
                           << "#03P2000!";
    // Frames the board ignores stay as they are, and ignored: clamped, each would be a move.
    QTest::newRow("beyond 2500: as typed") << "#03P2600!"
                                           << "#03P2600!";
    QTest::newRow("another spelling: as typed") << "#3P0600!"
                                                << "#3P0600!";
    QTest::newRow("within") << "#03P1200!"
                            << "#03P1200!";
    QTest::newRow("not set up") << "#04P2400!"
                                << "#04P2400!";
}

void TestChannelsWindow::testTextIsClamped() {
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    connectOnCom1(w);
    // Taken after connecting, so that the comparison below sees just what the test button changes;
    // a text sent as typed leaves the panel alone.
    const QString before = w.MainStatusBar->Panel(2).Text();
    w.EditCmd->SetText(typed);
    w.ButtonTest->click();
    QCOMPARE(KxRecorder::calls(), execs({sent}));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(),
             typed == sent ? before : sent + QStringLiteral("  ") + clampNote);
}

void TestChannelsWindow::goHome() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(1800);
    w.TrackBar1->setFocus();
    // This last move builds "#00P0900!". Going home must leave that as the current command, which
    // is checked below.
    w.TrackBar1->SetPosition(900);
    KxRecorder::reset();
    w.Menu_Operate_GoHome->trigger();
    // One line, and the sliders follow without sending each.
    QCOMPARE(KxRecorder::calls(), execs({homeLine}));
    QCOMPARE(w.TrackBar4->Position(), 1500);
    QCOMPARE(w.TrackBar1->Position(), 900); // not set up: stays
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), homeLine);
    QCOMPARE(CurrentCommand, QStringLiteral("#00P0900!"));
    // The shortcut does the same.
    KxRecorder::reset();
    // The sliders already stand at home here, and the line must still be sent again.
    QTest::keyClick(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(KxRecorder::calls(), execs({homeLine}));
}

void TestChannelsWindow::goHomeWhileDisconnectedMovesSliders() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    // 880 is within the limits of channel 12, so the return to 800 comes from going home and not
    // from clamping.
    w.TrackBar13->SetPosition(880);
    w.Menu_Operate_GoHome->trigger();
    QCOMPARE(w.TrackBar13->Position(), 800);
    QVERIFY(KxRecorder::calls().isEmpty());
}

void TestChannelsWindow::homeOnConnect_data() {
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<bool>("homeOnConnect");
    QTest::addColumn<QStringList>("calls");
    // Connecting itself is the first recorded call; a home line may follow it but not come before
    // it.
    const QStringList open{QStringLiteral("init(1,9600)")};
    QTest::newRow("on") << true << true << open + execs({homeLine});
    QTest::newRow("off") << true << false << open;
    QTest::newRow("nothing set up") << false << false << open;
}

void TestChannelsWindow::homeOnConnect() {
    QFETCH(bool, setUp);
    QFETCH(bool, homeOnConnect);
    QFETCH(QStringList, calls);
    RecordedWindowFixture fx;
    if (setUp)
        writeSetUp(fx, homeOnConnect);
    TMainForm &w = fx.start();
    w.TrackBar4->SetPosition(1700); // moved while disconnected: nothing sent
    // With false the init call stays in the record. The other tests leave the argument out and
    // compare with the exec calls alone.
    connectOnCom1(w, false);
    QCOMPARE(KxRecorder::calls(), calls);
}

void TestChannelsWindow::addPose_data() {
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<QString>("pose");
    QString all;
    // Builds what addPose leaves on the sliders: 1200 on channel 1, 1700 on channel 3 and 500 on
    // the rest, with channel and position padded to two and four digits.
    for (int channel = 0; channel < 16; ++channel)
        all += QStringLiteral("#%1P%2!")
                   .arg(channel, 2, 10, QChar(u'0'))
                   .arg(channel == 3   ? 1700
                        : channel == 1 ? 1200
                                       : 500,
                        4, 10, QChar(u'0'));
    QTest::newRow("none set up: all sixteen") << false << all;
    // Channel 1 was moved but is not set up, so it is missing; channel 12 was not touched and
    // appears with its home, 800.
    QTest::newRow("some set up: only those") << true << QStringLiteral("#03P1700!#12P0800!");
}

void TestChannelsWindow::addPose() {
    QFETCH(bool, setUp);
    QFETCH(QString, pose);
    RecordedWindowFixture fx;
    if (setUp)
        writeSetUp(fx);
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // A line already in the list shows that the pose is added after it and does not replace it.
    w.Commands().setText(QStringLiteral("#00P1000!\r\n"));
    w.TrackBar2->setFocus();
    w.TrackBar2->SetPosition(1200);
    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(1700);
    const QString current = CurrentCommand;
    QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.Commands().lineCount(), 2);
    QCOMPARE(w.Commands().lineText(1), pose);
    QCOMPARE(CurrentCommand, current); // Add command still adds the slider's command
    QVERIFY(KxRecorder::calls().isEmpty());
}

// A timed line moves the sliders without their sending; the channels follow them, so a pose
// added afterwards holds where the move ended.
void TestChannelsWindow::poseFollowsATimedMove() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    w.CmdLoopRun = false;
    w.Commands().setText(QStringLiteral("#03P1800!#12P0850!T60\r\n"));
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    // The move takes time, so the slider positions are awaited while events are processed.
    QTRY_COMPARE(w.TrackBar4->Position(), 1800);
    QTRY_COMPARE(w.TrackBar13->Position(), 850);
    QCOMPARE(w.Channels().position(3), 1800);
    QCOMPARE(w.TrackBar4->toolTip(), QStringLiteral("Elbow: 1800 µs"));
    w.Menu_Operate_AddPose->trigger();
    // The pose holds the positions without the T60 of the line that led to them.
    QCOMPARE(w.Commands().lineText(1), QStringLiteral("#03P1800!#12P0850!"));
}

// A command made under the old limits that still waits for the wire when Channel set-up's OK
// applies new ones never reaches the board: OK drops it.
void TestChannelsWindow::setUpOkDropsWhatWaits() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(1900);
    KxRecorder::setTicketWaiting(KxRecorder::lastTicket(), true);
    KxRecorder::setPending(9);
    QTimer::singleShot(0, [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TChannelForm *>(window);
                dialog && dialog->isVisible()) {
                dialog->EditMaxs[3]->SetText(QStringLiteral("1800"));
                dialog->ButtonOK->click();
            }
    });
    w.Menu_Operate_Channels->trigger();
    QCOMPARE(w.TrackBar4->Max(), 1800);
    QCOMPARE(KxRecorder::calls(), execs({"#03P1900!"}) + QStringList{"drop"});
}

// Channel set-up's OK moves no slider of a channel that is not set up: it stays where the user
// left it, wherever Test has sent the channel since.
void TestChannelsWindow::setUpOkLeavesOtherSliders() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.TrackBar6->setFocus();
    w.TrackBar6->SetPosition(1200);
    w.EditCmd->SetText(QStringLiteral("#05P1700!"));
    w.ButtonTest->click();
    QCOMPARE(KxRecorder::calls().constLast(), QStringLiteral("exec(#05P1700!)"));
    QCOMPARE(w.TrackBar6->Position(), 1200);
    QTimer::singleShot(0, [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TChannelForm *>(window); dialog && dialog->isVisible())
                dialog->ButtonOK->click();
    });
    w.Menu_Operate_Channels->trigger();
    QCOMPARE(w.TrackBar6->Position(), 1200);
}

QTEST_MAIN(TestChannelsWindow)
#include "test_channels_window.moc"
