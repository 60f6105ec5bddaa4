// The main window: its layout, the create handler with the settings store, window translation
// and the close handler.
#include "RecordedWindowFixture.h"

#include "Menus.h"

#include <QFile>
#include <QRadioButton>
#include <QtTest>

// Runs the real main window under Qt Test and compares its state with fixed expectations. A test
// that needs a window makes its own RecordedWindowFixture, first writes the saved settings and the
// language table where the case depends on them, and then calls start(), because the create
// handler reads both during the start. After that the test inspects the public components, the
// messages the fixture collected or the settings file on disk. Tests that write neither see a
// first run, with default settings and the layout's own texts.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs these slots by name: applicationTitle_data() fills a table and
    // applicationTitle() then runs once for each row. Rename both together, or the test loses its
    // rows.
    void applicationTitle_data();
    void applicationTitle();
    void layoutAtStart();
    void componentOrderAndClasses();
    void sliderKeys_data();
    void sliderKeys();
    void tabLeavesCommandList_data();
    void tabLeavesCommandList();
    void menuSeparators_data();
    void menuSeparators();
    void firstRunWritesDefaultsOnce();
    void createHandlerStopsAtFailingRead_data();
    void createHandlerStopsAtFailingRead();
    void savedValuesAreApplied_data();
    void savedValuesAreApplied();
    void translation_data();
    void translation();
    void nonNumericBaudListStopsStart();
    void portListFromTableKeepsSavedSelection();
    void translationWithoutSectionChangesNothing();
    void translationKeepsTextsMissingFromNewSection();
    void closeHandlerRunsOncePerClose();
    void shortcutsRunMenuHandlers();
    void clientAreaUnderMenuBar_data();
    void clientAreaUnderMenuBar();
    void savedBareNameShowsInOpen();
    void screenshot();
};

// The title is the part before the first full stop, with the first letter in upper case and the
// rest in lower case. "ORVN16.EXE" is cut to "ORVN16" and becomes "Orvn16"; "my.app.exe" gives
// "My", not "My.app".
void TestMainWindow::applicationTitle_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::newRow("program") << "orvn16"
                             << "Orvn16";
    QTest::newRow("upper case, extension") << "ORVN16.EXE"
                                           << "Orvn16";
    QTest::newRow("first full stop") << "my.app.exe"
                                     << "My";
    QTest::newRow("one letter") << "x"
                                << "X";
}

void TestMainWindow::applicationTitle() {
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(titleFromExecutableName(fileName), title);
}

// No settings or table are written first, so the values are those of the layout and of the
// first-run defaults. The Chinese caption is the layout's own text.
void TestMainWindow::layoutAtStart() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    QCOMPARE(w.objectName(), QStringLiteral("MainForm"));
    QCOMPARE(w.Caption(), QStringLiteral("ORVN-16舵机控制器程序"));
    QCOMPARE(w.Client()->size(), QSize(784, 542));
    // Equal minimum and maximum sizes are what fix the window's size; the missing maximize button
    // goes with that.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.ComboBoxPort->Items(), QStringList({"AUTO", "COM1", "COM2", "COM3", "COM4", "COM5",
                                                   "COM6", "COM7", "COM8", "COM9"}));
    QCOMPARE(w.ComboBoxPort->ItemIndex(), 0);
    // The layout offers a single baud rate. Longer lists come from the language table, as the
    // "combo list" row of translation_data() shows.
    QCOMPARE(w.ComboBoxBaud->Items(), QStringList({"9600"}));
    QCOMPARE(w.RadioGroup16CH->Items().size(), 16);
    QCOMPARE(w.RadioGroup16CH->ItemIndex(), 0);
    QVERIFY(w.ButtonComOpen->Enabled());
    QVERIFY(!w.ButtonComClose->Enabled());
    QCOMPARE(w.EditCmd->Text(), QStringLiteral("#00P1500!"));
    QCOMPARE(w.MainStatusBar->PanelCount(), 3);
    QVERIFY(w.MainStatusBar->Panel(1).Text().isEmpty());
    QVERIFY(w.MainStatusBar->Panel(2).Text().isEmpty());
    QVERIFY(CurrentCommand.isEmpty());
    QVERIFY(!w.MainTimer->Enabled());
    QCOMPARE(w.OpenDialog1->Filter(),
             QStringLiteral("Tarvik Servo File|*.tvk;*.scf|All Files|*.*"));
    QCOMPARE(w.SaveDialog1->DefaultExt(), QStringLiteral(".scf"));
    QVERIFY(w.OpenDialog1->DefaultExt().isEmpty());
    // The array and Tag count from 0 but the object names count from 1, so TrackBars[3] is
    // TrackBar4 with Tag 3. The sliders stand in two columns of eight: indexes 0 to 7 at x 256, 8
    // to 15 at x 544.
    for (int i = 0; i < 16; ++i) {
        TTrackBar *bar = w.TrackBars[i];
        QCOMPARE(bar->objectName(), QStringLiteral("TrackBar%1").arg(i + 1));
        QCOMPARE(bar->Tag, i);
        QCOMPARE(bar->Position(), 500);
        QCOMPARE(bar->Min(), 500);
        QCOMPARE(bar->Max(), 2500);
        QCOMPARE(bar->size(), QSize(200, 30));
        QCOMPARE(bar->pos().x(), i < 8 ? 256 : 544);
    }
    // The loop checks only the x position; this sample pins one y position as well.
    QCOMPARE(w.TrackBar4->pos(), QPoint(256, 105));
    QCOMPARE(w.GroupBoxCom->geometry(), QRect(8, 0, 190, 137));
    QCOMPARE(w.MainRichEdit->geometry(), QRect(8, 264, 769, 201));
    QCOMPARE(w.SpeedButtonRunCmd->geometry(), QRect(208, 0, 48, 48));
    QCOMPARE(w.Menu_File_Save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(w.Menu_Operate_RunCmd->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    QVERIFY(w.N1->isSeparator());
    QVERIFY(w.N4->isSeparator());
}

// Checks the order of Components() and the class names that the components report at run time.
void TestMainWindow::componentOrderAndClasses() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    QStringList names;
    for (QObject *c : w.Components())
        names << c->objectName();
    // A parent before its children; the menu items and the invisible components are included.
    QVERIFY(names.indexOf("ControlBar1") < names.indexOf("Panel3"));
    QVERIFY(names.indexOf("Panel3") < names.indexOf("SpeedButtonOpen"));
    QVERIFY(names.indexOf("GroupBoxCom") < names.indexOf("ComboBoxPort"));
    QVERIFY(names.indexOf("Menu_File") < names.indexOf("Menu_File_Open"));
    // The name is passed as the failure message too, so a failing pass of the loop tells which
    // component is absent.
    for (const char *name : {"N1", "N4", "MainTimer", "OpenDialog1", "SaveDialog1", "MainMenu1"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
    // className() comes from the meta-object, so a class declared without Q_OBJECT would report
    // the name of its nearest base that has one. Listing one object per class catches that.
    // QCOMPARE compares these C strings by content, not by address.
    const QList<QPair<QObject *, const char *>> classes{{w.LabelPort, "TLabel"},
                                                        {w.ButtonTest, "TButton"},
                                                        {w.SpeedButtonOpen, "TSpeedButton"},
                                                        {w.GroupBoxCom, "TGroupBox"},
                                                        {w.RadioGroup16CH, "TRadioGroup"},
                                                        {w.MainStatusBar, "TStatusBar"},
                                                        {w.ComboBoxPort, "TComboBox"},
                                                        {w.Menu_File, "TMenuItem"},
                                                        {w.TrackBar1, "TTrackBar"},
                                                        {w.MainRichEdit, "TRichEdit"},
                                                        {w.EditCmd, "TEdit"},
                                                        {w.MainTimer, "TTimer"},
                                                        {w.Bevel1, "TBevel"},
                                                        {w.ControlBar1, "TControlBar"},
                                                        {w.MainMenu1, "TMainMenu"},
                                                        {w.OpenDialog1, "TOpenDialog"}};
    for (const auto &[object, className] : classes)
        QCOMPARE(object->metaObject()->className(), className);
}

// Keys as the left-to-right trackbar: Left, Up and Page Up toward Min, Right, Down and Page
// Down toward Max, Home and End to the ends, always within 500 to 2500. Shift and Ctrl change
// none of them (Qt's slider would take Shift+Up toward Max).
void TestMainWindow::sliderKeys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected");
    // Keys and modifiers travel through int columns and are cast back to the Qt types in
    // sliderKeys().
    const int none = Qt::NoModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Left") << 1000 << int(Qt::Key_Left) << none << 999;
    QTest::newRow("Up") << 1000 << int(Qt::Key_Up) << none << 999;
    QTest::newRow("Right") << 1000 << int(Qt::Key_Right) << none << 1001;
    QTest::newRow("Down") << 1000 << int(Qt::Key_Down) << none << 1001;
    // An arrow key moves by 1 and a page key by 100, so Page Up takes 1000 to 900.
    QTest::newRow("Page Up") << 1000 << int(Qt::Key_PageUp) << none << 900;
    QTest::newRow("Page Down") << 1000 << int(Qt::Key_PageDown) << none << 1100;
    QTest::newRow("Home") << 1000 << int(Qt::Key_Home) << none << 500;
    QTest::newRow("End") << 1000 << int(Qt::Key_End) << none << 2500;
    // At an end of the range the position stays put, so start equals expected and sliderKeys()
    // demands that no change is signalled.
    QTest::newRow("Up at Min") << 500 << int(Qt::Key_Up) << none << 500;
    QTest::newRow("Down at Max") << 2500 << int(Qt::Key_Down) << none << 2500;
    // A page step is cut off at the range: 520 - 100 would be 420 and stops at 500, 2480 + 100
    // would be 2580 and stops at 2500.
    QTest::newRow("Page Up near Min") << 520 << int(Qt::Key_PageUp) << none << 500;
    QTest::newRow("Page Down near Max") << 2480 << int(Qt::Key_PageDown) << none << 2500;
    QTest::newRow("Shift+Left") << 1000 << int(Qt::Key_Left) << shift << 999;
    QTest::newRow("Shift+Up") << 1000 << int(Qt::Key_Up) << shift << 999;
    QTest::newRow("Ctrl+Up") << 1000 << int(Qt::Key_Up) << ctrl << 999;
    QTest::newRow("Ctrl+Right") << 1000 << int(Qt::Key_Right) << ctrl << 1001;
    QTest::newRow("Shift+Down") << 1000 << int(Qt::Key_Down) << shift << 1001;
    QTest::newRow("Shift+Page Up") << 1000 << int(Qt::Key_PageUp) << shift << 900;
    QTest::newRow("Ctrl+Page Up") << 1000 << int(Qt::Key_PageUp) << ctrl << 900;
    QTest::newRow("Ctrl+Page Down") << 1000 << int(Qt::Key_PageDown) << ctrl << 1100;
    QTest::newRow("Ctrl+Shift+Page Down")
        << 1000 << int(Qt::Key_PageDown) << (ctrl | shift) << 1100;
    QTest::newRow("Shift+Home") << 1000 << int(Qt::Key_Home) << shift << 500;
    QTest::newRow("Ctrl+End") << 1000 << int(Qt::Key_End) << ctrl << 2500;
}

void TestMainWindow::sliderKeys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    TTrackBar *bar = w.TrackBar2;
    // The start position is set before the counter is connected, so this move is not counted.
    bar->SetPosition(start);
    int changes = 0;
    QObject::connect(bar, &QSlider::valueChanged, bar, [&] { ++changes; });
    QTest::keyClick(bar, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(bar->Position(), expected);
    // One key press must give one valueChanged at most. 1000 to 999 counts 1, 500 to 500 counts 0;
    // a key handled in two steps would count more.
    QCOMPARE(changes, start == expected ? 0 : 1);
}

// Tab never types into the list, whether it may be edited or not: it moves on to the sliders,
// and Shift+Tab back to the custom command group (its last stop, the command text).
void TestMainWindow::tabLeavesCommandList_data() {
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("backwards");
    QTest::newRow("editable, Tab") << true << false;
    QTest::newRow("read-only, Tab") << false << false;
    QTest::newRow("editable, Shift+Tab") << true << true;
    QTest::newRow("read-only, Shift+Tab") << false << true;
}

// Gives the list a known text, presses the key there and then checks two things: the text is
// unchanged, so no tab character went in, and the focus has moved to the expected neighbour.
void TestMainWindow::tabLeavesCommandList() {
    QFETCH(bool, editable);
    QFETCH(bool, backwards);
    RecordedWindowFixture fx;
    // The settings must be in place before start(), because the create handler turns the editable
    // flag into the list's ReadOnly state. The check after the window is active confirms that the
    // flag arrived.
    fx.writeRegistry(WindowFixture::standardValues(QStringLiteral("chs"), editable));
    TMainForm &w = fx.start();
    w.show();
    // A widget gets the keyboard focus only while its window is active, so the test waits here
    // before it sets the focus.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.MainRichEdit->ReadOnly(), !editable);
    w.MainRichEdit->setPlainText(QStringLiteral("#00P1500!"));
    w.MainRichEdit->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(w.MainRichEdit->hasFocus());
    // Qt reports Shift+Tab as its own key, Key_Backtab with the Shift modifier, so the backward
    // case sends that rather than Key_Tab with Shift.
    if (backwards)
        QTest::keyClick(w.MainRichEdit, Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(w.MainRichEdit, Qt::Key_Tab);
    QCOMPARE(w.MainRichEdit->toPlainText(), QStringLiteral("#00P1500!"));
    // The forward stop is TrackBar16, not TrackBar1. The cast gives both branches a common type,
    // as the two pointers are of different classes.
    QWidget *expected = backwards ? static_cast<QWidget *>(w.EditCmd) : w.TrackBar16;
    QCOMPARE(QApplication::focusWidget(), expected);
}

// A caption "-" makes a separator line with no text of its own; any other caption from the
// table makes an ordinary item, and "-" again makes it a separator.
void TestMainWindow::menuSeparators_data() {
    // The shown text is empty both for a separator and for the row "N1=", so the separator column
    // is what tells them apart: an empty caption makes an ordinary item without text. Two dashes
    // are also ordinary text. Without a key N1 keeps the dash from the layout.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("separator");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no key") << QByteArray() << true << "";
    QTest::newRow("dash") << QByteArray("N1=-") << true << "";
    QTest::newRow("word") << QByteArray("N1=Recent") << false << "Recent";
    QTest::newRow("two dashes") << QByteArray("N1=--") << false << "--";
    QTest::newRow("empty") << QByteArray("N1=") << false << "";
}

// Sets N1 through the language table at start and then through SetCaption(), so both ways into the
// caption are covered.
void TestMainWindow::menuSeparators() {
    QFETCH(QByteArray, value);
    QFETCH(bool, separator);
    QFETCH(QString, shown);
    RecordedWindowFixture fx;
    fx.writeRegistry(WindowFixture::standardValues(QStringLiteral("eng")));
    fx.writeTable("[eng]\r\n" + value + "\r\n");
    TMainForm &w = fx.start();
    QVERIFY(fx.messages.isEmpty());
    QCOMPARE(w.N1->isSeparator(), separator);
    QCOMPARE(w.N1->text(), shown);
    // N4 is in no row's table and serves as the control: it must stay a separator whatever N1
    // becomes. Its Caption() still returns the dash while the Qt text() is empty.
    QCOMPARE(w.N4->isSeparator(), true);
    QVERIFY(w.N4->text().isEmpty());
    QCOMPARE(w.N4->Caption(), QStringLiteral("-"));
    // Back to a dash: a separator line again.
    w.N1->SetCaption(QStringLiteral("-"));
    QVERIFY(w.N1->isSeparator());
    QVERIFY(w.N1->text().isEmpty());
}

// The first start finds no settings and writes the defaults; a second start in the same fixture
// must find them and leave the file byte for byte as it was.
void TestMainWindow::firstRunWritesDefaultsOnce() {
    RecordedWindowFixture fx;
    fx.start();
    QFile file(fx.registryFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    // Cuts off everything before the first value, so the header lines are not compared here. The
    // order of the values is part of the check.
    const QByteArray values = first.mid(first.indexOf("\"Port\""));
    // The numbers are stored in hexadecimal: 2580 is 9600 baud and 1f4 is an interval of 500, the
    // same 500 that MainTimer must show below. Splitting on an optional carriage return accepts
    // either line ending.
    QCOMPARE(
        QString::fromUtf8(values).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts),
        QStringList({"\"Port\"=dword:00000000", "\"Baud\"=dword:00002580", "\"Language\"=\"chs\"",
                     "\"CommandEditable\"=dword:00000000", "\"CommandLoopRun\"=dword:00000001",
                     "\"CommandInterval\"=dword:000001f4"}));
    QVERIFY(fx.messages.isEmpty());
    QVERIFY(fx.form().MainRichEdit->ReadOnly());
    QCOMPARE(fx.form().MainTimer->Interval(), 500);
    QVERIFY(fx.form().CmdLoopRun);

    // Closing runs the close handler, which releases the settings store, before the second start
    // opens it again.
    fx.form().close();
    fx.start();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), first);
}

// The create handler reads one value after another and ends at the first that fails. Settings read
// before that point are applied, later ones keep the layout's state, and the columns readOnly,
// interval and portIndex show how far it got.
void TestMainWindow::createHandlerStopsAtFailingRead_data() {
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("portIndex");
    const QString lang = "\"Language\"=\"chs\"\r\n";
    const QString editable = "\"CommandEditable\"=dword:00000000\r\n";
    const QString loop = "\"CommandLoopRun\"=dword:00000001\r\n";
    const QString interval = "\"CommandInterval\"=dword:000001f4\r\n";
    const QString baud = "\"Baud\"=dword:00002580\r\n";
    // Port 3 is saved on purpose: where the row includes it and the expected index is still 0, the
    // handler stopped before the port step.
    const QString port = "\"Port\"=dword:00000003\r\n";
    // Text in place of a number fails in two ways. The three characters "500" give the data type
    // message, while the longer "1000" in the next row gives the message for a failed read.
    QTest::newRow("interval as short text")
        << lang + editable + loop + "\"CommandInterval\"=\"500\"\r\n" + baud + port
        << "Invalid data type for 'CommandInterval'" << true << 500 << 0;
    QTest::newRow("interval as long text")
        << lang + editable + loop + "\"CommandInterval\"=\"1000\"\r\n" + baud + port
        << "Failed to get data for 'CommandInterval'" << true << 500 << 0;
    QTest::newRow("baud missing") << lang + editable + loop + interval + port
                                  << "Failed to get data for 'Baud'" << true << 500 << 0;
    // This read comes before ReadOnly is set, so the list keeps the layout's state and stays
    // editable. In the other rows the stored 0 has already made it read-only.
    QTest::newRow("editable missing")
        << lang + loop + interval + baud + port << "Failed to get data for 'CommandEditable'"
        << false << 500 << 0;
    QTest::newRow("port missing") << lang + editable + loop + interval + baud
                                  << "Failed to get data for 'Port'" << true << 500 << 0;
}

// Besides the message and the window's state, this checks that a failed read leaves the settings
// file unchanged: no defaults are written over a damaged or incomplete store.
void TestMainWindow::createHandlerStopsAtFailingRead() {
    QFETCH(QString, values);
    QFETCH(QString, message);
    QFETCH(bool, readOnly);
    QFETCH(int, interval);
    QFETCH(int, portIndex);
    RecordedWindowFixture fx;
    fx.writeRegistry(values);
    QFile file(fx.registryFile());
    file.open(QIODevice::ReadOnly);
    const QByteArray before = file.readAll();
    file.close();

    TMainForm &w = fx.start();
    // Comparing the whole list demands exactly one message, so no further read may fail after the
    // first. It also ensures that first() on the next line has an element, as QCOMPARE leaves the
    // test on a mismatch.
    QCOMPARE(fx.messageTexts(), QStringList{message});
    QCOMPARE(fx.messages.first().kind, MessageKind::Error);
    QCOMPARE(w.MainRichEdit->ReadOnly(), readOnly);
    QCOMPARE(w.MainTimer->Interval(), interval);
    QCOMPARE(w.ComboBoxPort->ItemIndex(), portIndex);
    file.open(QIODevice::ReadOnly);
    QCOMPARE(file.readAll(), before);
}

void TestMainWindow::savedValuesAreApplied_data() {
    QTest::addColumn<QString>("values");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("portIndex");
    // The language "xyz" is kept as saved, even though nothing is translated to it.
    const QString head = "\"Language\"=\"xyz\"\r\n\"CommandLoopRun\"=dword:00000000\r\n";
    // Any value other than 0 counts as editable, here 7. Port 4 selects index 4, which is COM4 in
    // the layout's list.
    QTest::newRow("editable 7, port 4")
        << head + "\"CommandEditable\"=dword:00000007\r\n\"CommandInterval\"=dword:00000000\r\n"
                  "\"Baud\"=dword:00002580\r\n\"Port\"=dword:00000004\r\n"
        << true << 0 << 0 << 4;
    // Hexadecimal fa is 250, 1c200 is 115200 and f is 15. The baud list holds only 9600, so the
    // unknown rate leaves index 0 selected; port 15 lies beyond the ten entries, indexes 0 to 9,
    // and leaves no selection.
    QTest::newRow("port out of range, unknown baud")
        << head + "\"CommandEditable\"=dword:00000000\r\n\"CommandInterval\"=dword:000000fa\r\n"
                  "\"Baud\"=dword:0001c200\r\n\"Port\"=dword:0000000f\r\n"
        << false << 250 << 0 << -1;
}

void TestMainWindow::savedValuesAreApplied() {
    QFETCH(QString, values);
    QFETCH(bool, editable);
    QFETCH(int, interval);
    QFETCH(int, baudIndex);
    QFETCH(int, portIndex);
    RecordedWindowFixture fx;
    fx.writeRegistry(values);
    TMainForm &w = fx.start();
    QVERIFY(fx.messages.isEmpty());
    QCOMPARE(w.ResManager->Language, QStringLiteral("xyz"));
    QCOMPARE(w.CmdEditable, editable);
    QCOMPARE(w.MainRichEdit->ReadOnly(), !editable);
    QVERIFY(!w.CmdLoopRun);
    QCOMPARE(w.CmdInterval, interval);
    QCOMPARE(w.MainTimer->Interval(), interval);
    // Applying the interval must not start the timer, not even with the interval 0.
    QVERIFY(!w.MainTimer->IsTicking());
    QCOMPARE(w.ComboBoxBaud->ItemIndex(), baudIndex);
    QCOMPARE(w.ComboBoxPort->ItemIndex(), portIndex);
}

// A table key is a component's name and its value replaces the text that shownText() reads back.
// Each row starts a fresh window with the language "eng".
void TestMainWindow::translation_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("expected");
    const QByteArray eng = "[eng]\r\n";
    QTest::newRow("title") << eng + "MainForm=Servo controller"
                           << "MainForm"
                           << "Servo controller";
    QTest::newRow("label") << eng + "LabelPort=Port:"
                           << "LabelPort"
                           << "Port:";
    QTest::newRow("button") << eng + "ButtonTest=Test"
                            << "ButtonTest"
                            << "Test";
    QTest::newRow("group") << eng + "GroupBoxCom=Serial port"
                           << "GroupBoxCom"
                           << "Serial port";
    QTest::newRow("radio group caption") << eng + "RadioGroup16CH=Channels"
                                         << "RadioGroup16CH"
                                         << "Channels";
    QTest::newRow("speed button hint") << eng + "SpeedButtonOpen=Open"
                                       << "SpeedButtonOpen"
                                       << "Open";
    QTest::newRow("status panel 0") << eng + "MainStatusBar=(C) Tarvik"
                                    << "MainStatusBar"
                                    << "(C) Tarvik";
    QTest::newRow("menu item") << eng + "Menu_File=&File"
                               << "Menu_File"
                               << "&File";
    QTest::newRow("separator becomes item") << eng + "N1=Recent"
                                            << "N1"
                                            << "Recent";
    QTest::newRow("key in other case") << eng + "buttoncomopen=Connect"
                                       << "ButtonComOpen"
                                       << "Connect";
    // An empty value clears a caption, but the last row shows that it leaves a combo box list
    // alone.
    QTest::newRow("empty value empties") << eng + "ButtonTest="
                                         << "ButtonTest"
                                         << "";
    // The quotes are taken off and the blanks inside them stay.
    QTest::newRow("quoted value") << eng + "ButtonTest=\" Go \""
                                  << "ButtonTest"
                                  << " Go ";
    QTest::newRow("slider untouched") << eng + "TrackBar1=x"
                                      << "TrackBar1"
                                      << "";
    QTest::newRow("edit untouched") << eng + "EditCmd=x"
                                    << "EditCmd"
                                    << "#00P1500!";
    // The value is split at commas. The expected text joins the items with a vertical bar, so an
    // unsplit list would not match.
    QTest::newRow("combo list") << eng + "ComboBoxBaud=4800,9600,19200"
                                << "ComboBoxBaud"
                                << "4800|9600|19200";
    QTest::newRow("combo empty item") << eng + "ComboBoxPort=a,,b"
                                      << "ComboBoxPort"
                                      << "a||b";
    // Empty items count at the start and in the middle but not after a final comma: "a,,b" makes
    // three items, ",a" two, and "a,b," also two.
    QTest::newRow("combo trailing comma") << eng + "ComboBoxPort=a,b,"
                                          << "ComboBoxPort"
                                          << "a|b";
    QTest::newRow("combo leading comma") << eng + "ComboBoxPort=,a"
                                         << "ComboBoxPort"
                                         << "|a";
    QTest::newRow("combo blanks kept") << eng + "ComboBoxPort=a , b"
                                       << "ComboBoxPort"
                                       << "a | b";
    QTest::newRow("combo empty value keeps list") << eng + "ComboBoxBaud="
                                                  << "ComboBoxBaud"
                                                  << "9600";
}

// The text a test reads back for a component: caption, hint, panel 0 or the item list.
static QString shownText(TMainForm &w, const QString &name) {
    if (name == QLatin1String("MainForm"))
        return w.Caption();
    // findChild() searches only below the window, which is why the form itself is handled first. A
    // component outside that object tree is then looked up by name in Components().
    QObject *c = w.findChild<QObject *>(name);
    if (!c)
        for (QObject *o : w.Components())
            if (o->objectName() == name)
                c = o;
    if (auto *x = qobject_cast<TLabel *>(c))
        return x->Caption();
    if (auto *x = qobject_cast<TButton *>(c))
        return x->Caption();
    if (auto *x = qobject_cast<TRadioGroup *>(c))
        return x->Caption();
    if (auto *x = qobject_cast<TGroupBox *>(c))
        return x->Caption();
    // A speed button's translation goes to its hint, not to a caption.
    if (auto *x = qobject_cast<TSpeedButton *>(c))
        return x->Hint();
    if (auto *x = qobject_cast<TStatusBar *>(c))
        return x->Panel(0).Text();
    if (auto *x = qobject_cast<TMenuItem *>(c))
        return x->Caption();
    if (auto *x = qobject_cast<TComboBox *>(c))
        return x->Items().join(u'|');
    if (auto *x = qobject_cast<TEdit *>(c))
        return x->Text();
    // Reached when no class above matches, for a slider for example; the row "slider untouched"
    // expects this empty text.
    return QString();
}

void TestMainWindow::translation() {
    QFETCH(QByteArray, table);
    QFETCH(QString, component);
    QFETCH(QString, expected);
    RecordedWindowFixture fx;
    fx.writeRegistry(WindowFixture::standardValues(QStringLiteral("eng")));
    // The rows end without a line break, so one is added to finish the last line.
    fx.writeTable(table + "\r\n");
    TMainForm &w = fx.start();
    QVERIFY(fx.messages.isEmpty());
    QCOMPARE(shownText(w, component), expected);
    // Panels 1 and 2 and the channel items never change.
    QVERIFY(w.MainStatusBar->Panel(1).Text().isEmpty());
    QCOMPARE(w.RadioGroup16CH->Items().first(), QStringLiteral("0"));
}

// Every baud item is read as a number at start: a table whose list holds text stops the create
// handler there with the conversion error.
void TestMainWindow::nonNumericBaudListStopsStart() {
    // "fast" stands first in the list, so the conversion fails before 9600 is looked at.
    RecordedWindowFixture fx;
    fx.writeRegistry(WindowFixture::standardValues(QStringLiteral("eng")));
    fx.writeTable("[eng]\r\nComboBoxBaud=fast,9600\r\n");
    TMainForm &w = fx.start();
    QCOMPARE(fx.messageTexts(), QStringList{"'fast' is not a valid integer value"});
    // The table rebuilt the list, which drops the selection, and the handler stopped before it
    // could choose one again.
    QCOMPARE(w.ComboBoxBaud->ItemIndex(), -1);
    QCOMPARE(w.ComboBoxPort->ItemIndex(), 0); // port step not reached: layout selection
}

void TestMainWindow::portListFromTableKeepsSavedSelection() {
    RecordedWindowFixture fx;
    QString values = WindowFixture::standardValues(QStringLiteral("eng"));
    // The replacement needs this exact text in the standard values. If their format changes,
    // nothing is replaced and the check for index 2 fails.
    values.replace("\"Port\"=dword:00000000", "\"Port\"=dword:00000002");
    fx.writeRegistry(values);
    fx.writeTable("[eng]\r\nComboBoxPort=AUTO,COM1,COM2\r\n");
    TMainForm &w = fx.start();
    QCOMPARE(w.ComboBoxPort->Items(), QStringList({"AUTO", "COM1", "COM2"}));
    // Holds only if the create handler translates first and selects the port afterwards, because
    // rebuilding the list clears the selection.
    QCOMPARE(w.ComboBoxPort->ItemIndex(), 2);
    // A later translation rebuilds the list and leaves no selection.
    w.ResManager->ApplyLanguage(&w);
    QCOMPARE(w.ComboBoxPort->ItemIndex(), -1);
}

void TestMainWindow::translationWithoutSectionChangesNothing() {
    RecordedWindowFixture fx;
    fx.writeTable("[eng]\r\nButtonTest=Test\r\nComboBoxPort=A,B\r\n");
    TMainForm &w = fx.start(); // language "chs", which the table lacks
    QCOMPARE(w.ButtonTest->Caption(), QStringLiteral("测试"));
    // Still the layout's ten ports, not the two from the "eng" section.
    QCOMPARE(w.ComboBoxPort->Items().size(), 10);
    w.ResManager->ApplyLanguage(nullptr); // nothing happens
}

// A translation changes only the components that its section names. After the switch from "eng" to
// "cht" the test button still shows the "eng" text; it does not go back to the layout's.
void TestMainWindow::translationKeepsTextsMissingFromNewSection() {
    RecordedWindowFixture fx;
    fx.writeRegistry(WindowFixture::standardValues(QStringLiteral("eng")));
    fx.writeTable("[eng]\r\nButtonTest=Test\r\nButtonComOpen=Connect\r\n"
                  "[cht]\r\nButtonComOpen=連接\r\n");
    TMainForm &w = fx.start();
    QCOMPARE(w.ButtonTest->Caption(), QStringLiteral("Test"));
    // Setting Language alone does not change the texts; ApplyLanguage() has to follow.
    w.ResManager->Language = QStringLiteral("cht");
    w.ResManager->ApplyLanguage(&w);
    QCOMPARE(w.ButtonComOpen->Caption(), QStringLiteral("連接"));
    QCOMPARE(w.ButtonTest->Caption(), QStringLiteral("Test"));
}

void TestMainWindow::closeHandlerRunsOncePerClose() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    // The settings store lives from the start until the close handler, which must leave both this
    // pointer and the window's ResManager null.
    QVERIFY(SettingsRegistry);
    w.Menu_File_Exit->trigger();
    QVERIFY(!w.isVisible());
    QVERIFY(!SettingsRegistry);
    QVERIFY(!w.ResManager);
    QVERIFY(KxRecorder::calls().isEmpty()); // not connected: the library is not called
}

// Ctrl+S and the save button must lead to the same save dialog; the hook counts how often a dialog
// is run.
void TestMainWindow::shortcutsRunMenuHandlers() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    int saves = 0;
    TFileDialog::SetExecuteHook([&](TFileDialog &) {
        ++saves;
        return false;
    });
    // The focus is put in a text field to show that the shortcut still reaches the menu while the
    // user is typing.
    w.EditCmd->setFocus();
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(saves, 1);
    w.SpeedButtonSave->click();
    QCOMPARE(saves, 2);
    // The hook belongs to the class, not to one dialog, and refers to the local counter. It has to
    // be removed before the counter goes out of scope.
    TFileDialog::SetExecuteHook({});
}

// The window's frame follows the menu bar as translated: the client area keeps its size right
// under it, nothing cut off, nothing left over. CTest also runs this at 200% scaling.
void TestMainWindow::clientAreaUnderMenuBar_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("chs") << "chs";
    QTest::newRow("cht") << "cht";
    QTest::newRow("eng") << "eng";
}

void TestMainWindow::clientAreaUnderMenuBar() {
    QFETCH(QString, language);
    RecordedWindowFixture fx;
    // Uses the real language table, whose path the build passes in as a macro, because the width
    // of its menu texts decides how high the menu bar becomes.
    QFile shipped(QStringLiteral(ORVN_SHIPPED_TABLE));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    fx.writeTable(shipped.readAll());
    fx.writeRegistry(RecordedWindowFixture::standardValues(language));
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Lets pending layout events finish, so the sizes below are the settled ones.
    QCoreApplication::processEvents();
    const QWidget *menu = w.Menu();
    // A menu bar that is too narrow for its items wraps onto more lines. heightForWidth() gives
    // the height needed at this width, and the bar must have exactly that.
    QCOMPARE(menu->height(), menu->heightForWidth(w.width()));
    QCOMPARE(w.Client()->geometry(), QRect(0, menu->height(), 784, 542));
    QCOMPARE(w.size(), QSize(784, menu->height() + 542));
    // The fixed limits must follow the corrected height too, or the window could be resized or
    // forced back.
    QCOMPARE(w.minimumSize(), w.maximumSize());
}

// Save completes a bare name with the default extension; Open's first filter lists that file.
void TestMainWindow::savedBareNameShowsInOpen() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    // The extension carries its own full stop, so this gives "walk.scf".
    const QString saved = QStringLiteral("walk") + w.SaveDialog1->DefaultExt();
    for (const TFileDialog *dialog :
         {static_cast<TFileDialog *>(w.OpenDialog1), static_cast<TFileDialog *>(w.SaveDialog1)}) {
        const QString first = dialog->NameFilters().first();
        // Takes the patterns out of the brackets: everything after the first opening bracket, less
        // the closing one. From a filter ending in "(*.tvk *.scf)" this leaves "*.tvk *.scf",
        // which is then split at the blank.
        const QString patterns = first.section(u'(', 1).chopped(1);
        QVERIFY2(QDir::match(patterns.split(u' '), saved), qPrintable(first));
        QVERIFY(QDir::match(patterns.split(u' '), QStringLiteral("walk.tvk")));
    }
}

// Writes the window's picture when ORVN_SCREENSHOTS names a folder (for the README).
void TestMainWindow::screenshot() {
    const QString dir = qEnvironmentVariable("ORVN_SCREENSHOTS");
    // QSKIP leaves the test at once and reports it as skipped, so an ordinary run writes no files.
    if (dir.isEmpty())
        QSKIP("set ORVN_SCREENSHOTS to a folder to write screenshots");
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Two sliders are moved and the add button is clicked after each, so the picture shows the
    // window in use rather than as it starts.
    w.TrackBar4->setFocus();
    w.TrackBar4->SetPosition(1500);
    w.SpeedButtonAddCmd->click();
    w.TrackBar9->setFocus();
    w.TrackBar9->SetPosition(2100);
    w.SpeedButtonAddCmd->click();
    // The folder must already exist: save() does not create it, and its failure fails the test.
    QVERIFY(w.grab().save(dir + QStringLiteral("/main-window.png")));
}

// Supplies main() with a QApplication. The class is declared in a .cpp file, so its moc output has
// to be included below, after the class definition.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
