// The channels with the real device library against the virtual board: the home line is the
// first thing the board receives after connecting, and a pose added from the sliders plays back
// to exactly the positions it captured.
#include "BoardLogCheck.h"
#include "Channel.h"
#include "CommandList.h"
#include "KxSimProcess.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QMap>
#include <QTimer>
#include <QtTest>

namespace {

QStringList commandsLogged(const KxSimProcess &board) {
    QStringList lines = board.logLines();
    lines.removeAll(QStringLiteral("#?!"));
    return lines;
}

// Where the board's channels stand after what it received (only the channels commanded).
QMap<int, int> boardPositions(const KxSimProcess &board) {
    QMap<int, int> positions;
    for (const QString &line : commandsLogged(board))
        if (line.size() == 9 && line.startsWith(u'#') && line.at(3) == u'P' && line.endsWith(u'!'))
            positions[line.mid(1, 2).toInt()] = line.mid(4, 4).toInt();
    return positions;
}

QString dword(int value) {
    return QStringLiteral("dword:%1").arg(uint32_t(value), 8, 16, QChar(u'0'));
}

// A paced virtual board with timestamps on port 4 and a window connected to it, channel 3 set up
// with the given limits, home and speed. After open(), check QTest::currentTestFailed().
struct PacedChannel3 {
    KxSimProcess board{QStringLiteral(KXSIM_PATH)};
    WindowFixture fx;
    TMainForm *window = nullptr;

    void open(int min, int max, int home, int speed) {
        QVERIFY2(board.start({"--pace", "9600", "--timestamps"}), qPrintable(board.errorText()));
        mapOnlyPort(4, board.ptyPath());
        fx.writeRegistry(
            WindowFixture::standardValues() +
            QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\r\n"
                           "\"Min3\"=%1\r\n\"Max3\"=%2\r\n\"Home3\"=%3\r\n\"Speed3\"=%4\r\n")
                .arg(dword(min), dword(max), dword(home), dword(speed)));
        TMainForm &w = fx.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.ComboBoxPort->SetItemIndex(4);
        w.ButtonComOpen->click();
        QVERIFY(w.IsConnected());
        window = &w;
    }
};

} // namespace

class TestChannelsEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void homeFirstThenAPosePlaysBack();
    void sliderDragRamps();
    void narrowedLimitRampsBack_data();
    void narrowedLimitRampsBack();
    void releaseMidRampKeepsTheTarget_data();
    void releaseMidRampKeepsTheTarget();
};

void TestChannelsEndToEnd::homeFirstThenAPosePlaysBack() {
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    QVERIFY2(board.start(), qPrintable(board.errorText()));
    mapOnlyPort(4, board.ptyPath());
    WindowFixture fx;
    QString channels =
        QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\r\n");
    const auto setUp = [&](int n, int min, int max, int home) {
        channels += QStringLiteral("\"Min%1\"=%2\r\n\"Max%1\"=%3\r\n\"Home%1\"=%4\r\n")
                        .arg(n)
                        .arg(dword(min), dword(max), dword(home));
    };
    setUp(0, 600, 2400, 1200);
    setUp(3, 1000, 2000, 1500);
    setUp(12, 700, 900, 800);
    channels += QStringLiteral("\"HomeOnConnect\"=dword:00000001\r\n");
    fx.writeRegistry(WindowFixture::standardValues() + channels);

    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.ComboBoxPort->SetItemIndex(4);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    const QStringList home{"#00P1200!", "#03P1500!", "#12P0800!"};
    QTRY_COMPARE(commandsLogged(board), home);

    // Pose the robot with the sliders and capture it.
    const auto drag = [&](TTrackBar *bar, int position) {
        bar->setFocus();
        bar->SetPosition(position);
    };
    drag(w.TrackBar1, 2400);
    drag(w.TrackBar4, 1900);
    drag(w.TrackBar13, 850);
    drag(w.TrackBar4, 1950); // the last value counts
    w.Menu_Operate_AddPose->trigger();
    QCOMPARE(w.Commands().lineText(0), QStringLiteral("#00P2400!#03P1950!#12P0850!"));
    const QMap<int, int> captured{{0, 2400}, {3, 1950}, {12, 850}};
    QTRY_COMPARE(boardPositions(board), captured);

    // Back home, then play the pose.
    w.Menu_Operate_GoHome->trigger();
    QTRY_COMPARE(boardPositions(board), (QMap<int, int>{{0, 1200}, {3, 1500}, {12, 800}}));
    const qsizetype before = commandsLogged(board).size();
    w.CmdLoopRun = false;
    w.MainTimer->SetInterval(20);
    w.SpeedButtonRunCmd->click();
    QTRY_VERIFY(!w.MainTimer->Enabled());
    QTRY_COMPARE(commandsLogged(board).size(), before + 3);
    QCOMPARE(commandsLogged(board).mid(before),
             QStringList({"#00P2400!", "#03P1950!", "#12P0850!"}));
    QCOMPARE(boardPositions(board), captured);
    w.close();
}

// Channel 3 may move 2000 µs a second: a drag from 1000 to 2000 reaches the board as in-betweens
// none further from the one before than that speed allows in one wire step, ending on the exact
// target no sooner than half a second later; the slider shows the target then. The first command
// after connecting goes out as it is.
void TestChannelsEndToEnd::sliderDragRamps() {
    PacedChannel3 rig;
    rig.open(1000, 2000, 1500, 2000);
    if (QTest::currentTestFailed())
        return;
    KxSimProcess &board = rig.board;
    TMainForm &w = *rig.window;

    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(1000);
    QVERIFY(board.waitForLogLines(1));
    // A drag: the hand passes through on its way to the end.
    for (const int position : {1200, 1500, 1800, 2000})
        w.TrackBar4->SetPosition(position);
    QTRY_VERIFY_WITH_TIMEOUT(board.logLines().last().endsWith(QLatin1String("#03P2000!")), 10000);
    QTRY_COMPARE(w.TrackBar4->Position(), 2000);

    const QList<LoggedPosition> positions = loggedPositions(board.logLines(), 3);
    QCOMPARE(positions.first().position, 1000);
    QCOMPARE(positions.last().position, 2000);
    const QString breach = stepBreach(positions, oneWireStep(2000));
    QVERIFY2(breach.isEmpty(), qPrintable(breach));
    // 1000 µs at 2000 µs/s: half a second from the first in-between to the target, less the
    // first step. A busy machine only makes it longer (the paced board reads one command per
    // wire step at most).
    const double tookMs = positions.last().ms - positions.at(1).ms;
    QVERIFY2(tookMs >= 450, qPrintable(QString::number(tookMs)));
    QCOMPARE(w.governorCuts(), quint64(0)); // the planner kept the rule by itself
}

// Channel set-up's OK with a lower maximum while the channel stands above it: a channel with a
// speed comes back to the new maximum at that speed, by itself or toward a position the slider
// gives it right away, never in one jump (the board's own log is the judge).
void TestChannelsEndToEnd::narrowedLimitRampsBack_data() {
    QTest::addColumn<int>("then"); // the slider's position after OK; 0: none
    QTest::newRow("by itself") << 0;
    QTest::newRow("toward the slider") << 1990;
}

void TestChannelsEndToEnd::narrowedLimitRampsBack() {
    QFETCH(int, then);
    PacedChannel3 rig;
    rig.open(1000, 2500, 1500, 2000);
    if (QTest::currentTestFailed())
        return;
    KxSimProcess &board = rig.board;
    TMainForm &w = *rig.window;
    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(2500); // the first command goes out as it is
    QVERIFY(board.waitForLogLines(1));

    QTimer::singleShot(0, [] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<TChannelForm *>(window);
                dialog && dialog->isVisible()) {
                dialog->EditMaxs[3]->SetText(QStringLiteral("2000"));
                dialog->ButtonOK->click();
            }
    });
    w.Menu_Operate_Channels->trigger();
    QCOMPARE(w.TrackBar4->Max(), 2000);
    if (then)
        w.TrackBar4->SetPosition(then);
    const QString last = QStringLiteral("#03P%1!").arg(then ? then : 2000);
    QTRY_VERIFY_WITH_TIMEOUT(board.logLines().last().endsWith(last), 10000);

    const QList<LoggedPosition> positions = loggedPositions(board.logLines(), 3);
    QCOMPARE(positions.first().position, 2500);
    const QString breach = stepBreach(positions, oneWireStep(2000));
    QVERIFY2(breach.isEmpty(), qPrintable(breach));
    for (qsizetype i = 1; i < positions.size(); ++i)
        QVERIFY(positions.at(i).position <= positions.at(i - 1).position);
    QCOMPARE(w.governorCuts(), quint64(0)); // the planner kept the rule by itself
}

void TestChannelsEndToEnd::releaseMidRampKeepsTheTarget_data() {
    QTest::addColumn<bool>("mouse");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<int>("target");
    QTest::newRow("Page Down") << false << QList<int>{} << 1500;
    QTest::newRow("a drag that turns back") << true << QList<int>{1900, 2300, 2200} << 2200;
}

// Channel 3 may move 500 µs a second. The release of the key or the mouse button comes while the
// slider shows an in-between of the ramp: the channel still ends where the user sent it, within
// its speed all the way.
void TestChannelsEndToEnd::releaseMidRampKeepsTheTarget() {
    QFETCH(bool, mouse);
    QFETCH(QList<int>, asked);
    QFETCH(int, target);
    PacedChannel3 rig;
    rig.open(500, 2500, 1500, 500);
    if (QTest::currentTestFailed())
        return;
    KxSimProcess &board = rig.board;
    TMainForm &w = *rig.window;
    TTrackBar *bar = w.TrackBar4;
    bar->setFocus();
    bar->SetPosition(1400);
    QVERIFY(board.waitForLogLines(1));

    if (mouse) {
        for (const int position : asked)
            bar->SetPosition(position);
    } else {
        QTest::keyPress(bar, Qt::Key_PageDown);
    }
    // The ramp's in-betweens reach the slider before the hand lets go.
    QTRY_VERIFY(bar->Position() > 1400 && bar->Position() < target);
    if (mouse)
        QTest::mouseRelease(bar, Qt::LeftButton);
    else
        QTest::keyRelease(bar, Qt::Key_PageDown);

    const auto last = [&] { return loggedPositions(board.logLines(), 3).last().position; };
    QTRY_COMPARE_WITH_TIMEOUT(last(), target, 10000);
    QTRY_COMPARE(bar->Position(), target);
    const QString breach = limitBreach(loggedPositions(board.logLines(), 3), BoardLimits{500, 0});
    QVERIFY2(breach.isEmpty(), qPrintable(breach));
    QCOMPARE(w.governorCuts(), quint64(0)); // the planner kept the rule by itself
    w.close();
}

QTEST_MAIN(TestChannelsEndToEnd)
#include "test_channels_end_to_end.moc"
