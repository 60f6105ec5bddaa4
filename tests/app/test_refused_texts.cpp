// A text the device library refuses because the board is behind is named in the status bar,
// whatever sent it: a slider, the Test button or the runner.
#include "CommandList.h"
#include "RecordedWindowFixture.h"

#include <QtTest>

class TestRefusedTexts : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CurrentCommand.clear();
        RunIndex = 0;
    }
    void refusedTextIsNamed_data();
    void refusedTextIsNamed();
    void splitFrameIsNamed();
};

void TestRefusedTexts::refusedTextIsNamed_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("shown");
    const QString english = QStringLiteral(
        "Not sent: %1. The board is not keeping up: seconds of commands already wait for it.");
    QTest::newRow("a slider") << "slider" << QByteArray() << english.arg("#03P1500!");
    QTest::newRow("the Test button") << "test" << QByteArray() << english.arg("#05p1234!!xyz");
    QTest::newRow("the runner") << "runner" << QByteArray() << english.arg("#01P1100!");
    QTest::newRow("in the language of the table")
        << "test" << QByteArray("[chs]\r\n$TextNotSent=%s not sent\r\n")
        << QStringLiteral("#05p1234!!xyz not sent");
}

void TestRefusedTexts::refusedTextIsNamed() {
    QFETCH(QString, source);
    QFETCH(QByteArray, table);
    QFETCH(QString, shown);
    RecordedWindowFixture fx;
    if (!table.isEmpty())
        fx.writeTable(table);
    TMainForm &w = fx.start();
    w.CmdLoopRun = false;
    w.Commands().setText("#01P1100!\r\n");
    connectOnCom1(w, false); // the port stays open in the recorder
    const qsizetype callsBefore = KxRecorder::calls().size();
    KxRecorder::setQueueFull(true);
    if (source == u"slider") {
        w.TrackBar4->setFocus();
        w.TrackBar4->SetPosition(1500);
    } else if (source == u"test") {
        w.EditCmd->SetText(QStringLiteral("#05p1234!!xyz"));
        w.ButtonTest->click();
    } else {
        w.SpeedButtonRunCmd->click();
        w.MainTimerTimer(w.MainTimer);
    }
    QCOMPARE(KxRecorder::calls().size(), callsBefore + 1);
    // Shown once the handler that sent the text is over, so its own text does not hide it.
    QTRY_COMPARE(w.MainStatusBar->Panel(2).Text(), shown);
    QVERIFY(w.IsConnected());
}

// A typed text that would finish, at the board, a command begun in the text before it beyond a
// set-up channel's limits is not sent, and the status bar says why.
void TestRefusedTexts::splitFrameIsNamed() {
    RecordedWindowFixture fx;
    fx.writeRegistry(WindowFixture::standardValues() + channelsSection());
    TMainForm &w = fx.start();
    connectOnCom1(w);
    w.EditCmd->SetText(QStringLiteral("#03P2"));
    w.ButtonTest->click();
    w.EditCmd->SetText(QStringLiteral("400!"));
    w.ButtonTest->click();
    QCOMPARE(KxRecorder::calls(), execs({"#03P2"}));
    QCOMPARE(w.MainStatusBar->Panel(2).Text(),
             QStringLiteral("Channel 3: this text would finish a command begun in the text before "
                            "it, beyond the channel's limits; nothing was sent."));
}

QTEST_MAIN(TestRefusedTexts)
#include "test_refused_texts.moc"
