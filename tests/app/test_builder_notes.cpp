// What the main window shows a builder: the title while recording and the count of recorded
// lines, the channel names in the tooltips and beside the command, a line too wide for the
// command panel, and a sequence file in the legacy code page of the program's language.
#include "CommandList.h"
#include "FileDialogs.h"
#include "Option.h"
#include "RecordedWindowFixture.h"

#include <QPainter>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The stored set-up of channels 3 "Elbow" and 12, in a window of the given language.
void writeSetUp(WindowFixture &fx, const QString &language = QStringLiteral("chs")) {
    fx.writeRegistry(WindowFixture::standardValues(language) + channelsSection());
}

QString sixteenChannelPose() {
    QString pose;
    for (int channel = 0; channel < 16; ++channel)
        pose += QStringLiteral("#%1P1500!").arg(channel, 2, 10, QChar(u'0'));
    return pose;
}

} // namespace

class TestBuilderNotes : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CurrentCommand.clear();
        RunIndex = 0;
    }
    void recordingInTitle_data();
    void recordingInTitle();
    void recordingNoteFollowsTheLanguage();
    void namesInTooltips();
    void nameStaysBesideTheCommand_data();
    void nameStaysBesideTheCommand();
    void wideLineInCommandPanel_data();
    void wideLineInCommandPanel();
    void sequenceInLanguageCodePage_data();
    void sequenceInLanguageCodePage();
    void screenshotWhileRecording_data();
    void screenshotWhileRecording();
};

void TestBuilderNotes::recordingInTitle_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("stopped");
    QTest::newRow("no table: English") << QByteArray() << "● Recording"
                                       << "Recording stopped: %s lines.";
    QTest::newRow("table") << QByteArray("[chs]\n$RecordingTitle=● 录制中\n"
                                         "$RecordingStopped=录制已停止：共%s行。\n")
                           << "● 录制中"
                           << "录制已停止：共%s行。";
}

// The note stands after the caption while Record is on; the caption itself never carries it.
// Stopping says how many lines were recorded.
void TestBuilderNotes::recordingInTitle() {
    QFETCH(QByteArray, table);
    QFETCH(QString, note);
    QFETCH(QString, stopped);
    RecordedWindowFixture fx;
    if (!table.isEmpty())
        fx.writeTable(table);
    TMainForm &w = fx.start();
    const QString caption = w.Caption();
    QCOMPARE(w.windowTitle(), caption);
    w.Commands().setText(QStringLiteral("#00P1500!\r\n"));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TrackBar4->setFocus();
    QTRY_VERIFY(w.TrackBar4->hasFocus());

    w.Menu_Operate_Record->trigger();
    QCOMPARE(w.windowTitle(), caption + QStringLiteral("  ") + note);
    QCOMPARE(w.Caption(), caption);
    w.TrackBar4->SetPosition(700);
    QTRY_VERIFY(w.Commands().lineCount() > 1);
    w.Menu_Operate_Record->trigger();
    QCOMPARE(w.windowTitle(), caption);
    // The lines already in the list are not counted.
    const int recorded = w.Commands().lineCount() - 1;
    QCOMPARE(w.MainStatusBar->Panel(2).Text(),
             QString(stopped).replace(QStringLiteral("%s"), QString::number(recorded)));
}

// Options OK translates the window again: the note follows the new language.
void TestBuilderNotes::recordingNoteFollowsTheLanguage() {
    RecordedWindowFixture fx;
    fx.writeTable("[chs]\nMainForm=控制器\n$RecordingTitle=● 录制中\n"
                  "[eng]\nMainForm=Controller\n$RecordingTitle=● Recording\n");
    TMainForm &w = fx.start();
    w.Menu_Operate_Record->trigger();
    QCOMPARE(w.windowTitle(), QStringLiteral("控制器  ● 录制中"));
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *options = qobject_cast<TOptionForm *>(top);
            if (!options || !options->isVisible())
                continue;
            shown = true;
            options->ComboBoxLanguage->SetItemIndex(options->ComboBoxLanguage->count() - 1);
            options->ButtonOK->click();
        }
    });
    w.Menu_Operate_Options->trigger();
    QVERIFY(shown);
    QCOMPARE(w.ResManager->Language, QStringLiteral("eng"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Controller  ● Recording"));
    w.Menu_Operate_Record->trigger();
    QCOMPARE(w.windowTitle(), QStringLiteral("Controller"));
}

// A set-up channel's name is in its radio button's tooltip and its slider's; a channel with
// nothing set up has neither, as before.
void TestBuilderNotes::namesInTooltips() {
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    QCOMPARE(w.RadioGroup16CH->Button(3)->toolTip(), QStringLiteral("Elbow"));
    QCOMPARE(w.TrackBar4->toolTip(), QStringLiteral("Elbow: 1500 µs"));
    QVERIFY(w.RadioGroup16CH->Button(12)->toolTip().isEmpty());
    QCOMPARE(w.TrackBar13->toolTip(), QStringLiteral("800 µs"));
    QVERIFY(w.RadioGroup16CH->Button(0)->toolTip().isEmpty());
    QVERIFY(w.TrackBar1->toolTip().isEmpty());
}

// While the slider has the focus, the status bar keeps its channel's name beside each command
// it builds; only a set-up channel with a name has one.
void TestBuilderNotes::nameStaysBesideTheCommand_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shown");
    QTest::newRow("named") << 3 << 1600 << "Elbow: #03P1600!";
    QTest::newRow("set up without a name") << 12 << 850 << "#12P0850!";
    QTest::newRow("not set up") << 0 << 900 << "#00P0900!";
}

void TestBuilderNotes::nameStaysBesideTheCommand() {
    QFETCH(int, channel);
    QFETCH(int, position);
    QFETCH(QString, shown);
    RecordedWindowFixture fx;
    writeSetUp(fx);
    TMainForm &w = fx.start();
    connectOnCom1(w);
    TTrackBar *bar = w.TrackBars[channel];
    bar->setFocus();
    QTRY_VERIFY(bar->hasFocus());
    bar->SetPosition(position);
    QCOMPARE(w.MainStatusBar->Panel(2).Text(), shown);
    // The command itself is as before.
    QCOMPARE(KxRecorder::calls(), execs({shown.mid(shown.indexOf(u'#'))}));
}

// A pose wider than the panel shows its start and how many channels it moves; the tooltip holds
// it whole. A line that fits, or that is no pose, shows as it always did, without a tooltip.
void TestBuilderNotes::wideLineInCommandPanel_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("end");
    QTest::newRow("one command") << "#00P1500!"
                                 << "";
    QTest::newRow("sixteen channels") << sixteenChannelPose() << "…(16 channels)";
    QTest::newRow("sixteen channels, timed")
        << sixteenChannelPose() + QStringLiteral("T800") << "…(16 channels)";
    QTest::newRow("long text, no pose") << QString(200, u'x') << "";
}

void TestBuilderNotes::wideLineInCommandPanel() {
    QFETCH(QString, line);
    QFETCH(QString, end);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.CmdLoopRun = false;
    w.Commands().setText(line + QStringLiteral("\r\n"));
    connectOnCom1(w);
    w.SpeedButtonRunCmd->click();
    w.MainTimerTimer(w.MainTimer);
    const TStatusPanel &panel = w.MainStatusBar->Panel(2);
    if (end.isEmpty()) {
        QCOMPARE(panel.Text(), line);
        QVERIFY(panel.Hint().isEmpty());
        return;
    }
    QVERIFY2(panel.Text().endsWith(end), qPrintable(panel.Text()));
    const QString start = panel.Text().chopped(end.size());
    QVERIFY2(start.size() > 10, qPrintable(panel.Text()));
    QVERIFY(line.startsWith(start));
    QVERIFY(w.MainStatusBar->fontMetrics().horizontalAdvance(panel.Text()) <= panel.TextWidth());
    QCOMPARE(panel.Hint(), line);
}

// A file that is not UTF-8 shows in the Chinese code page its bytes decode in, in every language,
// and is saved back byte for byte.
void TestBuilderNotes::sequenceInLanguageCodePage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Simplified: GB18030")
        << "chs" << QByteArray("#00P1500!\xD6\xD0\xCE\xC4\r\n") << "#00P1500!中文";
    QTest::newRow("Traditional: Big5")
        << "cht" << QByteArray("#00P1500!\xA4\xA4\xA4\xE5\r\n") << "#00P1500!中文";
    QTest::newRow("English: GB18030")
        << "eng" << QByteArray("#00P1500!\xD6\xD0\xCE\xC4\r\n") << "#00P1500!中文";
    QTest::newRow("English: Big5")
        << "eng" << QByteArray("#00P1500!\xA4\xA4\xA4\xE5\r\n") << "#00P1500!中文";
    QTest::newRow("English: Latin-1")
        << "eng" << QByteArray("#00P1500!caf\xE9\r\n") << QString::fromLatin1("#00P1500!caf\xE9");
}

void TestBuilderNotes::sequenceInLanguageCodePage() {
    QFETCH(QString, language);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    RecordedWindowFixture fx;
    fx.writeRegistry(WindowFixture::standardValues(language));
    TMainForm &w = fx.start();
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("in.tvk")));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(bytes);
    in.close();
    TFileDialog::SetExecuteHook([&](TFileDialog &d) {
        d.SetFileName(dir.filePath(d.DialogMode() == TFileDialog::Open
                                       ? QStringLiteral("in.tvk")
                                       : QStringLiteral("out.tvk")));
        return true;
    });
    w.SpeedButtonOpen->click();
    w.Menu_File_Save->trigger();
    TFileDialog::SetExecuteHook({});
    QCOMPARE(w.Commands().lineText(0), shown);
    QFile out(dir.filePath(QStringLiteral("out.tvk")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), bytes);
    QVERIFY(fx.messages.isEmpty());
}

void TestBuilderNotes::screenshotWhileRecording_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("eng") << "eng";
    QTest::newRow("chs") << "chs";
    QTest::newRow("cht") << "cht";
}

// recording-<language>.png with the shipped table: the window while Record is on, after a few
// moves of a named channel. A grab has no window-manager frame, so the title the window sets
// is drawn in a strip above it.
void TestBuilderNotes::screenshotWhileRecording() {
    QFETCH(QString, language);
    const QString folder = qEnvironmentVariable("ORVN_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ORVN_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));
    RecordedWindowFixture fx;
    QFile table(QStringLiteral(ORVN_SHIPPED_TABLE));
    QVERIFY(table.open(QIODevice::ReadOnly));
    fx.writeTable(table.readAll());
    writeSetUp(fx, language);
    TMainForm &w = fx.start();
    QVERIFY(fx.messages.isEmpty());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TrackBar4->setFocus();
    QTRY_VERIFY(w.TrackBar4->hasFocus());
    w.Menu_Operate_Record->trigger();
    for (int position : {1200, 1700}) {
        const int before = w.Commands().lineCount();
        w.TrackBar4->SetPosition(position);
        QTRY_VERIFY(w.Commands().lineCount() > before);
    }
    w.TrackBar4->SetPosition(1800);

    const QPixmap window = w.grab();
    const int strip = 24;
    QPixmap picture(window.width(), window.height() + strip);
    picture.fill(w.palette().color(QPalette::Window).darker(115));
    QPainter painter(&picture);
    painter.drawPixmap(0, strip, window);
    painter.drawPixmap(4, 4, w.windowIcon().pixmap(16, 16));
    QFont font = w.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(QRect(26, 0, window.width() - 30, strip), Qt::AlignVCenter, w.windowTitle());
    painter.end();
    const QString path = folder + QStringLiteral("/recording-") + language + QStringLiteral(".png");
    QVERIFY2(picture.save(path), qPrintable(path));
    w.Menu_Operate_Record->trigger();
}

QTEST_MAIN(TestBuilderNotes)
#include "test_builder_notes.moc"
