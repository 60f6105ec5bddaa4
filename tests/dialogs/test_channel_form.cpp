// The channel set-up dialog: its filling from the window, its round trip through the settings
// store, the fill buttons, and its refusals naming the wrong row.
#include "Channel.h"
#include "ChannelModel.h"
#include "ChannelSettings.h"
#include "DialogFixture.h"
#include "DiskFaults.h"
#include "Option.h"

#include <QTest>

namespace {

// All fields are plain text because the tests also type things that are not numbers. Brace lists
// fill it by position, so the order name, minimum, maximum, home must stay as it is.
struct Row {
    QString name, min, max, home;
};

// Replaces all four texts of one row, so a default QString() empties its field. Rows count from 0
// like the channels, while the window's sliders count from 1: row 3 belongs to TrackBar4. Speed
// and acceleration are left alone; fillMotion sets those.
void fillRow(TChannelForm &dialog, int row, const Row &values) {
    dialog.EditNames[row]->SetText(values.name);
    dialog.EditMins[row]->SetText(values.min);
    dialog.EditMaxs[row]->SetText(values.max);
    dialog.EditHomes[row]->SetText(values.home);
}

// Kept apart from fillRow so that a test which does not call it leaves both fields as the dialog
// filled them. An empty text and "0" both stand for no limit.
void fillMotion(TChannelForm &dialog, int row, const QString &speed, const QString &accel) {
    dialog.EditSpeeds[row]->SetText(speed);
    dialog.EditAccels[row]->SetText(accel);
}

// Reads the channels back the way the next start would.
ChannelModel storedChannels() {
    // A registry object and a model of its own make the result depend on what reached the store,
    // not on what the window holds in memory. Call it after the dialog has closed.
    TRegistry registry;
    ChannelModel model;
    loadChannelSetup(registry, model);
    return model;
}

} // namespace

// The tests share one pattern. whenShown is armed first, because triggering the menu entry returns
// only once the dialog has closed; its callback then fills the fields and presses a button, and
// the checks follow after the trigger. A callback has to close the dialog on its way out, or the
// trigger does not come back.
class TestChannelForm : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. CurrentCommand
    // is global and outlives the fixture, so a command left by one test would otherwise still be
    // there in the next.
    void init() { CurrentCommand.clear(); }
    void roundTripThroughTheStore();
    void fillFromSlider();
    void fillFromUnmovedSlider();
    void sliderAfterOk_data();
    void sliderAfterOk();
    void refusals_data();
    void refusals();
    void cancelChangesNothing();
    void failedSaveChangesNothing();
    void optionsAfterwardsKeepTheChannels();
    void translated();
    void screenshot_data();
    void screenshot();
    void screenshotAfterError_data() { screenshot_data(); }
    void screenshotAfterError();
};

// Goes through the dialog twice. The first pass saves two channels and a lone name and checks the
// store and the window; the second checks that the fields are filled from those values, then
// removes channel 15 and lifts the speed limit of channel 3.
void TestChannelForm::roundTripThroughTheStore() {
    DialogFixture fx;
    fx.writeSettings(QStringLiteral("eng"), false, true, 500);
    TMainForm &w = fx.start();
    // Set when the dialog really appeared. The checks on the first pass sit outside the callback,
    // and this tells a dialog that never opened apart from one that saved the wrong values.
    bool found = false;
    whenShown<TChannelForm>(
        [](TChannelForm &dialog) {
            fillRow(dialog, 3,
                    {QStringLiteral("Elbow"), QStringLiteral("1000"), QStringLiteral("2000"),
                     QStringLiteral("1500")});
            fillMotion(dialog, 3, QStringLiteral("600"), QStringLiteral("1200"));
            // Row 15 gets limits but no speed or acceleration, so the store must give back a
            // default ChannelMotion for it, next to row 3 where both are set.
            fillRow(dialog, 15,
                    {QStringLiteral("Gripper"), QStringLiteral("600"), QStringLiteral("900"),
                     QStringLiteral("700")});
            // A name without limits is accepted: the name is stored, yet isSetUp(7) stays false,
            // because it takes the minimum, maximum and home to set a channel up.
            dialog.EditNames[7]->SetText(QStringLiteral("spare"));
            dialog.CheckBoxHomeOnConnect->SetChecked(true);
            dialog.ButtonOK->click();
        },
        &found);
    w.Menu_Operate_Channels->trigger();
    QVERIFY(found);
    QVERIFY(fx.messages.isEmpty());

    const ChannelModel stored = storedChannels();
    // limits() gives an optional, so comparing with a filled one fails both for wrong numbers and
    // for a channel that came back without limits.
    QCOMPARE(stored.limits(3), std::optional(ChannelLimits{1000, 2000, 1500}));
    QCOMPARE(stored.limits(15), std::optional(ChannelLimits{600, 900, 700}));
    QCOMPARE(stored.motion(3), (ChannelMotion{600, 1200}));
    QCOMPARE(stored.motion(15), ChannelMotion{});
    QCOMPARE(stored.name(3), QStringLiteral("Elbow"));
    QCOMPARE(stored.name(7), QStringLiteral("spare"));
    QVERIFY(!stored.isSetUp(7));
    QVERIFY(stored.homeOnConnect());

    // The window follows at once: ranges and names; sliders never moved stand at their home,
    // as a start with this set-up puts them.
    QCOMPARE(w.TrackBar4->Min(), 1000);
    QCOMPARE(w.TrackBar4->Position(), 1500);
    QCOMPARE(w.TrackBar16->Max(), 900);
    QCOMPARE(w.TrackBar16->Position(), 700);
    // The tooltip joins the stored name and the current position, here the home of 1500, which
    // shows that the name reached the window as well as the range.
    QCOMPARE(w.TrackBar4->toolTip(), QStringLiteral("Elbow: 1500 µs"));
    QVERIFY(w.Menu_Operate_GoHome->isEnabled());
    // Asks the window's own model, which must agree with the store without a restart.
    QCOMPARE(w.Channels().motion(3), (ChannelMotion{600, 1200}));

    // Opened again, the dialog shows what was saved (no limit as an empty field); emptying a
    // row takes the set-up away.
    whenShown<TChannelForm>([](TChannelForm &dialog) {
        QCOMPARE(dialog.EditNames[3]->Text(), QStringLiteral("Elbow"));
        QCOMPARE(dialog.EditHomes[3]->Text(), QStringLiteral("1500"));
        // Row 0 was never filled, so it stands for a channel without set-up: its fields come up
        // blank, not with the slider's default range.
        QVERIFY(dialog.EditMins[0]->Text().isEmpty());
        QCOMPARE(dialog.EditSpeeds[3]->Text(), QStringLiteral("600"));
        QCOMPARE(dialog.EditAccels[3]->Text(), QStringLiteral("1200"));
        QVERIFY(dialog.EditSpeeds[15]->Text().isEmpty());
        QVERIFY(dialog.EditAccels[15]->Text().isEmpty());
        QVERIFY(dialog.CheckBoxHomeOnConnect->Checked());
        // The name stays while the three limits go. Speed and acceleration of row 15 are empty
        // already; with one of them given, blank limits would be refused, as the "speed without
        // limits" row of refusals_data shows.
        fillRow(dialog, 15, {QStringLiteral("Gripper"), QString(), QString(), QString()});
        // Speed and acceleration are independent: the speed limit goes from 600 to none while the
        // acceleration stays at 1200, and the store must then hold {0, 1200}.
        fillMotion(dialog, 3, QStringLiteral("0"), QStringLiteral("1200")); // 0: no limit
        dialog.ButtonOK->click();
    });
    w.Menu_Operate_Channels->trigger();
    QVERIFY(!storedChannels().isSetUp(15));
    QCOMPARE(storedChannels().name(15), QStringLiteral("Gripper"));
    QCOMPARE(storedChannels().motion(3), (ChannelMotion{0, 1200}));
    // Without a set-up the slider returns to the general range of 500 to 2500. It was never moved,
    // so it leaves the old home of 700 and stands at 500. The tooltip is empty although the name
    // "Gripper" is still stored.
    QCOMPARE(w.TrackBar16->Max(), 2500);
    QCOMPARE(w.TrackBar16->Position(), 500);
    QVERIFY(w.TrackBar16->toolTip().isEmpty());
}

// The fill button takes the slider's position as the home and completes the blank limits from the
// slider's range. With the slider at 1300 and a maximum of 2000 typed in, the row becomes 500,
// 2000, 1300: just the minimum comes from the range.
void TestChannelForm::fillFromSlider() {
    DialogFixture fx;
    TMainForm &w = fx.start();
    // Has to happen before the dialog opens, since a slider that was not moved gives the button
    // nothing to take. TrackBar3 is channel 2, the row filled below.
    w.TrackBar3->SetPosition(1300);
    whenShown<TChannelForm>([](TChannelForm &dialog) {
        dialog.EditMaxs[2]->SetText(QStringLiteral("2000")); // a given limit stays
        dialog.ButtonFills[2]->click();
        QCOMPARE(dialog.EditMins[2]->Text(), QStringLiteral("500"));
        QCOMPARE(dialog.EditMaxs[2]->Text(), QStringLiteral("2000"));
        QCOMPARE(dialog.EditHomes[2]->Text(), QStringLiteral("1300"));
        // The button of row 2 must not touch its neighbours; row 1 stands for them here.
        QVERIFY(dialog.EditHomes[1]->Text().isEmpty());
        dialog.ButtonOK->click();
    });
    w.Menu_Operate_Channels->trigger();
    QCOMPARE(storedChannels().limits(2), std::optional(ChannelLimits{500, 2000, 1300}));
}

// A slider never moved stands where the start put it: there is no position of the user's to
// take, so nothing is filled, and the message says why.
void TestChannelForm::fillFromUnmovedSlider() {
    DialogFixture fx;
    // The test compares the message word for word, so the language is fixed to English. The other
    // arguments are command editing, loop run and the interval in milliseconds.
    fx.writeSettings(QStringLiteral("eng"), false, true, 500);
    TMainForm &w = fx.start();
    // TrackBar2 is channel 1, while the button pressed below belongs to row 2. A single "something
    // was moved" flag for the whole window would let the fill through; the state has to be kept
    // for each channel.
    w.TrackBar2->SetPosition(1300); // another channel moved
    whenShown<TChannelForm>([](TChannelForm &dialog) {
        dialog.ButtonFills[2]->click();
        QVERIFY(dialog.EditMins[2]->Text().isEmpty());
        QVERIFY(dialog.EditMaxs[2]->Text().isEmpty());
        QVERIFY(dialog.EditHomes[2]->Text().isEmpty());
        dialog.ButtonCancel->click();
    });
    w.Menu_Operate_Channels->trigger();
    QCOMPARE(fx.messageTexts(),
             QStringList{QStringLiteral("Channel 2: its slider has not been moved, so there is no "
                                        "position to take.")});
}

// After OK a channel never commanded stands where a start with the new set-up puts it (home);
// a commanded one keeps where it was sent, within its new limits.
void TestChannelForm::sliderAfterOk_data() {
    // 0 can serve as the mark for "never moved" because it lies below the sliders' lowest position
    // of 500 and so can't be mistaken for a real one.
    QTest::addColumn<int>("movedTo"); // 0: never moved
    QTest::addColumn<int>("expected");
    QTest::newRow("never moved: home") << 0 << 1500;
    QTest::newRow("moved: stays") << 1300 << 1300;
    // 2300 is a valid position before the dialog, when the slider still goes up to 2500. The new
    // maximum of 2000 then cuts it down, and the home of 1500 plays no part because the channel
    // was moved.
    QTest::newRow("moved beyond the new maximum: at the maximum") << 2300 << 2000;
}

void TestChannelForm::sliderAfterOk() {
    QFETCH(int, movedTo);
    QFETCH(int, expected);
    DialogFixture fx;
    fx.writeSettings(QStringLiteral("eng"), false, true, 500);
    TMainForm &w = fx.start();
    if (movedTo)
        w.TrackBar4->SetPosition(movedTo);
    // Clears what the start and the move above may have recorded, so that the check at the end
    // counts nothing but calls made while the dialog was open and applied. It must stay after the
    // move and before the trigger.
    KxRecorder::reset();
    whenShown<TChannelForm>([](TChannelForm &dialog) {
        fillRow(dialog, 3,
                {QStringLiteral("Elbow"), QStringLiteral("1000"), QStringLiteral("2000"),
                 QStringLiteral("1500")});
        dialog.ButtonOK->click();
    });
    w.Menu_Operate_Channels->trigger();
    QCOMPARE(w.TrackBar4->Position(), expected);
    // The slider and the channel model each hold a position; if they differed, the window would
    // show one value and work with another.
    QCOMPARE(w.Channels().position(3), expected);
    QCOMPARE(w.TrackBar4->toolTip(), QStringLiteral("Elbow: %1 µs").arg(expected));
    // Nothing is sent by the set-up.
    QVERIFY(KxRecorder::calls().isEmpty());
}

// Each row breaks a rule and names the field that must get the focus. The values follow the order
// of the columns, with the expected field between the home and the speed, so a new row has to put
// "" for a speed and an acceleration it does not use.
void TestChannelForm::refusals_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("field"); // the one that gets the focus
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("accel");
    QTest::addColumn<QString>("message");
    // The endings shared by several rows; each row puts "Channel N" in front, with the same number
    // as in its first value, since the message must name the wrong row.
    const QString incomplete = QStringLiteral(": give the minimum, the maximum and the home, or "
                                              "none of them.");
    const QString notANumber = QStringLiteral(": the minimum, the maximum and the home are whole "
                                              "numbers of microseconds.");
    const QString outOfRange =
        QStringLiteral(": the minimum, the maximum and the home lie from 500 to 2500 µs.");
    QTest::newRow("incomplete") << 5 << "1000"
                                << ""
                                << "1500"
                                << "EditMax5"
                                << ""
                                << ""
                                << "Channel 5" + incomplete;
    // With more than one field blank the focus goes to the first of them, here the minimum, not to
    // the field after the one that was typed.
    QTest::newRow("incomplete, only the home") << 5 << ""
                                               << ""
                                               << "1500"
                                               << "EditMin5"
                                               << ""
                                               << ""
                                               << "Channel 5" + incomplete;
    // The last two characters of "15OO" are capital letters, not zeros. The text must be refused
    // as a whole instead of being read as 15.
    QTest::newRow("not a number") << 0 << "1000"
                                  << "2000"
                                  << "15OO"
                                  << "EditHome0"
                                  << ""
                                  << ""
                                  << "Channel 0" + notANumber;
    // A space between the thousands is not accepted either, so "2 000" is neither 2000 nor 2.
    QTest::newRow("not a number, maximum") << 0 << "1000"
                                           << "2 000"
                                           << "1500"
                                           << "EditMax0"
                                           << ""
                                           << ""
                                           << "Channel 0" + notANumber;
    QTest::newRow("out of range") << 15 << "400"
                                  << "2000"
                                  << "1500"
                                  << "EditMin15"
                                  << ""
                                  << ""
                                  << "Channel 15" + outOfRange;
    // 2600 breaks two rules: it is above 2500 and above this row's own maximum of 2000. The
    // message about the general range wins, so that check comes before the one on the row's own
    // limits.
    QTest::newRow("out of range, home") << 15 << "1000"
                                        << "2000"
                                        << "2600"
                                        << "EditHome15"
                                        << ""
                                        << ""
                                        << "Channel 15" + outOfRange;
    // The home of 1500 also lies below the minimum of 2000, but the order of the limits is checked
    // first, and the focus goes to the minimum.
    QTest::newRow("minimum not below maximum")
        << 9 << "2000"
        << "1000"
        << "1500"
        << "EditMin9"
        << ""
        << ""
        << "Channel 9: the minimum must be below the maximum.";
    // 2100 is inside the general range of 500 to 2500 and the limits are in order, so the rule
    // that the home lies between them is the one left to fail.
    QTest::newRow("home outside") << 12 << "1000"
                                  << "2000"
                                  << "2100"
                                  << "EditHome12"
                                  << ""
                                  << ""
                                  << "Channel 12: the home must lie within the minimum and the "
                                     "maximum.";
    QTest::newRow("speed not a number")
        << 7 << "1000"
        << "2000"
        << "1500"
        << "EditSpeed7"
        << "fast"
        << ""
        << "Channel 7: the speed is 0 (no limit) or a whole number of µs/s from 60 to 100000.";
    // One above the highest value allowed. The speed of 500 is valid, so the check gets as far as
    // the acceleration.
    QTest::newRow("acceleration too high")
        << 2 << "1000"
        << "2000"
        << "1500"
        << "EditAccel2"
        << "500"
        << "1000001"
        << "Channel 2: the acceleration is 0 (no limit) or a whole number of µs/s² from 3 to "
           "1000000.";
    // Three blank limits are fine by themselves; it is the speed of 500 that makes them necessary.
    // The focus therefore goes to the empty minimum and not to the speed that was typed.
    QTest::newRow("speed without limits")
        << 11 << ""
        << ""
        << ""
        << "EditMin11"
        << "500"
        << ""
        << "Channel 11: a speed or an acceleration needs the minimum, the maximum and the home "
           "too.";
    // The limits are checked before the speed.
    QTest::newRow("limits first") << 4 << "2000"
                                  << "1000"
                                  << "1500"
                                  << "EditMin4"
                                  << "x"
                                  << ""
                                  << "Channel 4: the minimum must be below the maximum.";
}

void TestChannelForm::refusals() {
    QFETCH(int, row);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QString, home);
    QFETCH(QString, field);
    QFETCH(QString, speed);
    QFETCH(QString, accel);
    QFETCH(QString, message);
    DialogFixture fx;
    fx.writeSettings(QStringLiteral("eng"), false, true, 500);
    // The table has no entries for this dialog, so its messages come out in their built-in
    // English, which is what the data rows expect.
    fx.writeTable(QByteArrayLiteral("[eng]\nMainForm=Servo controller\n"));
    TMainForm &w = fx.start();
    // Taken after the start, so that anything the start itself writes is not blamed on the refused
    // OK.
    const QByteArray before = fx.registryBytes();
    bool stillOpen = false;
    QString focused;
    QString selected;
    whenShown<TChannelForm>([&](TChannelForm &dialog) {
        // No data row uses row 1 for its wrong values, so these good ones are never overwritten.
        // They show that a refusal is all or nothing: the channel is valid, yet it must reach
        // neither the store nor the window.
        fillRow(dialog, 1,
                {QString(), QStringLiteral("1000"), QStringLiteral("2000"),
                 QStringLiteral("1500")}); // a good row before the wrong one
        fillRow(dialog, row, {QString(), min, max, home});
        fillMotion(dialog, row, speed, accel);
        // Calling click() does not move the focus. Putting it on the button first makes sure that
        // a focused field afterwards was chosen by the refusal and was not simply the one focused
        // when the dialog opened.
        dialog.ButtonOK->setFocus();
        dialog.ButtonOK->click();
        stillOpen = dialog.isVisible();
        // If the focus is on anything but an edit field the cast gives null, both texts stay
        // empty, and the comparison with the expected field name fails below.
        if (auto *edit = qobject_cast<TEdit *>(dialog.focusWidget())) {
            focused = edit->objectName();
            selected = edit->selectedText();
        }
        // The refusal leaves the dialog open, so it is closed here by Cancel; that must not save
        // the good row either.
        dialog.ButtonCancel->click();
    });
    w.Menu_Operate_Channels->trigger();
    QVERIFY(stillOpen);
    QCOMPARE(fx.messageTexts(), QStringList{message});
    QCOMPARE(focused, field);
    // Ready to be typed over.
    const QMap<QString, QString> typed{{QStringLiteral("EditMin%1").arg(row), min},
                                       {QStringLiteral("EditMax%1").arg(row), max},
                                       {QStringLiteral("EditHome%1").arg(row), home},
                                       {QStringLiteral("EditSpeed%1").arg(row), speed},
                                       {QStringLiteral("EditAccel%1").arg(row), accel}};
    QCOMPARE(selected, typed.value(field));
    QCOMPARE(fx.registryBytes(), before);
    QVERIFY(!w.Channels().anySetUp());
}

void TestChannelForm::cancelChangesNothing() {
    DialogFixture fx;
    TMainForm &w = fx.start();
    const QByteArray before = fx.registryBytes();
    whenShown<TChannelForm>([](TChannelForm &dialog) {
        fillRow(dialog, 3,
                {QStringLiteral("Elbow"), QStringLiteral("1000"), QStringLiteral("2000"),
                 QStringLiteral("1500")});
        dialog.ButtonCancel->click();
    });
    w.Menu_Operate_Channels->trigger();
    QCOMPARE(fx.registryBytes(), before);
    // With the typed row applied this would be 2000.
    QCOMPARE(w.TrackBar4->Max(), 2500);
}

// The 65 values go in one write: a file that cannot grow keeps none of them, and the window
// keeps its channels as they were.
void TestChannelForm::failedSaveChangesNothing() {
#ifndef Q_OS_LINUX
    QSKIP("needs a file size limit");
#endif
    DialogFixture fx;
    fx.writeSettings(QStringLiteral("eng"), false, true, 500);
    TMainForm &w = fx.start();
    const QByteArray before = fx.registryBytes();
    whenShown<TChannelForm>([](TChannelForm &dialog) {
        // Long names in every row make the new data need more than the 512 bytes of growth allowed
        // below. With a few short rows the save might fit, and nothing would fail.
        for (int row = 0; row < TChannelForm::rowCount; ++row)
            fillRow(dialog, row,
                    {QStringLiteral("a servo with a long name"), QStringLiteral("1000"),
                     QStringLiteral("2000"), QStringLiteral("1500")});
        dialog.ButtonOK->click();
    });
    {
        // The limit lives as long as this block, so it covers the save and is gone before the
        // results are read. The margin lets the file grow a little, so the write fails part of the
        // way and not at its first byte.
        const DiskFaults::FileSizeLimit limit(before.size() + 512);
        w.Menu_Operate_Channels->trigger();
    }
    QCOMPARE(fx.messages.size(), 1);
    QCOMPARE(fx.messages.first().kind, MessageKind::Error);
    // The error names the first value of the set-up although the write as a whole failed.
    QCOMPARE(fx.messages.first().text, QStringLiteral("Failed to set data for 'Name0'"));
    QCOMPARE(fx.registryBytes(), before);
    QVERIFY(!w.Channels().anySetUp());
    QCOMPARE(w.TrackBar1->Max(), 2500);
}

// The window keeps its own settings key open; the Options dialog's writes must not lose the
// subkey written beside it.
void TestChannelForm::optionsAfterwardsKeepTheChannels() {
    DialogFixture fx;
    fx.writeSettings(QStringLiteral("eng"), false, true, 500);
    TMainForm &w = fx.start();
    whenShown<TChannelForm>([](TChannelForm &dialog) {
        fillRow(dialog, 3,
                {QStringLiteral("Elbow"), QStringLiteral("1000"), QStringLiteral("2000"),
                 QStringLiteral("1500")});
        dialog.ButtonOK->click();
    });
    w.Menu_Operate_Channels->trigger();
    // Must run after the channels are saved and in the same window: the question is what a later
    // write through the window's already open key does to data added meanwhile.
    whenShown<TOptionForm>([](TOptionForm &dialog) {
        dialog.EditCmdInterval->SetText(QStringLiteral("250"));
        dialog.ButtonOK->click();
    });
    w.Menu_Operate_Options->trigger();
    QCOMPARE(fx.storedInteger(Settings::CommandInterval), 250);
    QVERIFY(storedChannels().isSetUp(3));
}

void TestChannelForm::translated() {
    DialogFixture fx;
    fx.writeSettings(QStringLiteral("eng"), false, true, 500);
    // Component entries go by name, and the single ButtonFill entry serves the fill buttons of all
    // the rows. Entries starting with $ are messages; %s takes the channel number, so row 4 gives
    // "Row 4 is wrong".
    fx.writeTable(QByteArrayLiteral("[eng]\nChannelForm=Servos\nButtonFill=Take\n"
                                    "$ChannelMinMax=Row %s is wrong\n"));
    TMainForm &w = fx.start();
    whenShown<TChannelForm>([](TChannelForm &dialog) {
        QCOMPARE(dialog.Caption(), QStringLiteral("Servos"));
        for (TButton *fill : dialog.ButtonFills)
            QCOMPARE(fill->Caption(), QStringLiteral("Take"));
        QCOMPARE(dialog.LabelName->Caption(), QStringLiteral("Name")); // English default
        // A minimum of 2000 above a maximum of 1000 calls up the one message that the table
        // translates.
        fillRow(
            dialog, 4,
            {QString(), QStringLiteral("2000"), QStringLiteral("1000"), QStringLiteral("1500")});
        dialog.ButtonOK->click();
        dialog.ButtonCancel->click();
    });
    w.Menu_Operate_Channels->trigger();
    QCOMPARE(fx.messageTexts(), QStringList{QStringLiteral("Row 4 is wrong")});
}

void TestChannelForm::screenshot_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("eng") << "eng";
    QTest::newRow("chs") << "chs";
    QTest::newRow("cht") << "cht";
}

// Pictures for the documentation: ORVN_SCREENSHOTS=<folder> writes channels-<language>.png
// with the shipped language table.
void TestChannelForm::screenshot() {
    QFETCH(QString, language);
    const QString folder = qEnvironmentVariable("ORVN_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ORVN_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));
    DialogFixture fx;
    QFile table(QStringLiteral(ORVN_LANGUAGE_TABLE));
    QVERIFY(table.open(QIODevice::ReadOnly));
    fx.writeTable(table.readAll());
    fx.writeSettings(language, false, true, 500);
    TMainForm &w = fx.start();
    QVERIFY(fx.messages.isEmpty());
    // Built directly and shown without a modal loop, so the test can go on to fill and grab it
    // without whenShown. OK is never pressed, so the rows typed here are not saved.
    TChannelForm dialog(&w, w.ResManager, w.Channels());
    fillRow(dialog, 0,
            {QStringLiteral("base"), QStringLiteral("600"), QStringLiteral("2400"),
             QStringLiteral("1500")});
    fillRow(dialog, 1,
            {QStringLiteral("shoulder"), QStringLiteral("900"), QStringLiteral("2100"),
             QStringLiteral("1500")});
    fillRow(dialog, 2,
            {QStringLiteral("elbow"), QStringLiteral("1000"), QStringLiteral("2000"),
             QStringLiteral("1200")});
    fillRow(dialog, 5,
            {QStringLiteral("gripper"), QStringLiteral("1100"), QStringLiteral("1900"),
             QStringLiteral("1800")});
    fillMotion(dialog, 0, QStringLiteral("500"), QStringLiteral("1000"));
    fillMotion(dialog, 1, QStringLiteral("300"), QStringLiteral("600"));
    fillMotion(dialog, 2, QStringLiteral("800"), QString());
    dialog.CheckBoxHomeOnConnect->SetChecked(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString path = folder + QStringLiteral("/channels-") + language + QStringLiteral(".png");
    QVERIFY2(dialog.grab().save(path), qPrintable(path));
}

// channels-error-<language>.png: the dialog as OK left it after refusing a row, the focus on the
// field at fault.
void TestChannelForm::screenshotAfterError() {
    QFETCH(QString, language);
    const QString folder = qEnvironmentVariable("ORVN_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ORVN_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));
    DialogFixture fx;
    QFile table(QStringLiteral(ORVN_LANGUAGE_TABLE));
    QVERIFY(table.open(QIODevice::ReadOnly));
    fx.writeTable(table.readAll());
    fx.writeSettings(language, false, true, 500);
    TMainForm &w = fx.start();
    QVERIFY(fx.messages.isEmpty());
    TChannelForm dialog(&w, w.ResManager, w.Channels());
    fillRow(dialog, 0,
            {QStringLiteral("base"), QStringLiteral("600"), QStringLiteral("2400"),
             QStringLiteral("1500")});
    // The home of 2300 is above this row's maximum of 2100 but within the general range, so OK
    // refuses it because of the row's own limits and puts the focus on the home field.
    fillRow(dialog, 1,
            {QStringLiteral("shoulder"), QStringLiteral("900"), QStringLiteral("2100"),
             QStringLiteral("2300")});
    dialog.show();
    // Waits for the window to be active, not just exposed as in screenshot(), because a field
    // shows its cursor and focus only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.ButtonOK->click();
    QCOMPARE(fx.messages.size(), 1);
    QCOMPARE(dialog.focusWidget(), dialog.EditHomes[1]);
    const QString path =
        folder + QStringLiteral("/channels-error-") + language + QStringLiteral(".png");
    QVERIFY2(dialog.grab().save(path), qPrintable(path));
}

QTEST_MAIN(TestChannelForm)
#include "test_channel_form.moc"
