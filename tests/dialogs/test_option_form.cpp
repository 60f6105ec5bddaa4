// The Options dialog: its filling from the main window, and what OK, Cancel and failures do to
// the main window's options, the settings file, the translation and the sequence timer.
#include "DialogFixture.h"
#include "Option.h"
#include "TestTable.h"

#include "About.h"
#include "RegistryBackend.h"

#include <QPointer>
#include <QTest>

namespace {

// A mark the tests put on ButtonTest once the window is up. A translation with an entry for that
// button replaces it, so finding it afterwards means that none was applied to the button.
const QString staleCaption = QStringLiteral("stale");

// The order matters to the comparison with the names found in the file. It is also the order in
// which OK writes them, as failingWriteEndsApplying shows.
QStringList fourOptionNames() {
    return {QString(Settings::Language), QString(Settings::CommandEditable),
            QString(Settings::CommandLoopRun), QString(Settings::CommandInterval)};
}

// A store that takes every write but one, and notes the names it took.
class RefusingBackend : public RegistryBackend {
public:
    // The list is borrowed, not owned: it must live for as long as the backend and the keys it
    // opens are used.
    RefusingBackend(QString refused, QStringList *written)
        : m_refused(std::move(refused)), m_written(written) {}
    // Claims that every key exists, so opening the settings path works on this otherwise empty
    // store.
    bool keyExists(const QString &) override { return true; }
    std::unique_ptr<RegistryKey> openKey(const QString &, bool) override {
        return std::make_unique<Key>(m_refused, m_written);
    }

private:
    struct Key : RegistryKey {
        Key(QString refused, QStringList *written)
            : refused(std::move(refused)), written(written) {}
        // Every value reads as missing. That is enough here because the main window has already
        // read its options from the real store when this one takes its place.
        std::optional<RegValue> queryValue(const QString &) const override { return std::nullopt; }
        // Returning false is how a backend reports a failed write; the user then sees "Failed to
        // set data for" with the name. The refused name is not noted, so the list holds the
        // successful writes in their order.
        bool setValue(const QString &name, const RegValue &) override {
            if (name == refused)
                return false;
            written->append(name);
            return true;
        }
        QString refused;
        QStringList *written;
    };
    QString m_refused;
    QStringList *m_written;
};

// The visible text of a component of the dialog, whatever its kind.
QString componentText(QObject *component) {
    if (auto *box = qobject_cast<TGroupBox *>(component))
        return box->Caption();
    // A combo box has no caption, so its entries are joined by commas. The data rows of
    // translatesEveryComponent write the expected list in the same form.
    if (auto *combo = qobject_cast<TComboBox *>(component))
        return combo->Items().join(u',');
    if (auto *check = qobject_cast<TCheckBox *>(component))
        return check->Caption();
    if (auto *label = qobject_cast<TLabel *>(component))
        return label->Caption();
    if (auto *button = qobject_cast<TButton *>(component))
        return button->Caption();
    if (auto *edit = qobject_cast<TEdit *>(component))
        return edit->Text();
    // Any other kind of component gives an empty text, which fails against the expected ones. A
    // new kind of control in the dialog needs a branch above.
    return QString();
}

} // namespace

// Each test arms whenShown before it clicks the button that opens the dialog, because that click
// returns only when the dialog has closed. The callback reads and changes the fields, and the
// checks on the window, the file and the timer come after the click.
class OptionFormTest : public QObject {
    Q_OBJECT

private slots:
    void okWithoutChangesSavesAndTranslatesAgain_data();
    void okWithoutChangesSavesAndTranslatesAgain();
    void newIntervalGoesToTheRunningTimer_data();
    void newIntervalGoesToTheRunningTimer();
    void invalidIntervalKeepsTheEarlierSteps_data();
    void invalidIntervalKeepsTheEarlierSteps();
    void commandEditingTakesEffectAtOnce_data();
    void commandEditingTakesEffectAtOnce();
    void cancelAndCloseChangeNothing_data();
    void cancelAndCloseChangeNothing();
    void returnAndEscapeHaveNoDialogWideEffect_data();
    void returnAndEscapeHaveNoDialogWideEffect();
    void switchingToEnglishRetranslatesAtOnce();
    void failingWriteEndsApplying_data();
    void failingWriteEndsApplying();
    void missingStoreOrManager();
    void translatesEveryComponent_data();
    void translatesEveryComponent();
    void tabOrderPutsLoopBeforeEditing();
};

// shownPosition is the index in the language list: 0 for chs, 1 for cht, 2 for eng, and -1 for no
// selection. savedLanguage can differ from the language at the start, because OK saves what the
// list shows.
void OptionFormTest::okWithoutChangesSavesAndTranslatesAgain_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("shownPosition");
    QTest::addColumn<QString>("savedLanguage");
    QTest::addColumn<QString>("testCaption");

    QTest::newRow("chs") << "chs" << false << true << 500 << 0 << "chs"
                         << "测试";
    QTest::newRow("cht") << "cht" << true << false << 250 << 1 << "cht"
                         << "測試";
    // A negative interval in the settings is shown and saved as it is: -250 must come back as
    // -250, in the file and in the timer.
    QTest::newRow("eng, negative interval") << "eng" << true << true << -250 << 2 << "eng"
                                            << "Test";
    // A code that is not in the list selects the first entry, and OK then saves that one. Without
    // any change by the user "xyz" becomes "chs".
    QTest::newRow("unknown code") << "xyz" << false << false << 0 << 0 << "chs"
                                  << "测试";
    // The table's sections match in any case, the list's codes only exactly.
    QTest::newRow("code differing in case") << "ENG" << false << true << 500 << -1 << "ENG"
                                            << "Test";
    QTest::newRow("empty code") << "" << false << true << 500 << 0 << "chs"
                                << "测试";
    // The table replaces the list: nothing is selected and the code stays.
    QTest::newRow("unknown code, list replaced")
        << "zzz" << true << false << 500 << -1 << "zzz" << staleCaption;
}

void OptionFormTest::okWithoutChangesSavesAndTranslatesAgain() {
    QFETCH(QString, language);
    QFETCH(bool, editable);
    QFETCH(bool, loop);
    QFETCH(int, interval);
    QFETCH(int, shownPosition);
    QFETCH(QString, savedLanguage);
    QFETCH(QString, testCaption);

    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(language, editable, loop, interval);
    TMainForm &form = f.start();
    QCOMPARE(f.messageTexts(), QStringList());
    // Overwritten after the start, so the caption expected at the end can only come from the
    // translation that OK runs again, even though the language did not change.
    form.ButtonTest->SetCaption(staleCaption);
    // Whatever OK saves is all the file holds afterwards.
    QFile::remove(f.registryFile());

    // Start values that no correct run can leave: -2 is neither an index nor the -1 of an empty
    // selection, and both flags are the reverse of what is expected. If the dialog never opened,
    // the comparisons fail.
    int position = -2;
    bool editableShown = !editable;
    bool loopShown = !loop;
    QString intervalShown;
    // QPointer turns null when the object it points to is destroyed, so the test can check later
    // that the dialog is gone and not merely hidden.
    QPointer<TOptionForm> dialog;
    whenShown<TOptionForm>([&](TOptionForm &d) {
        dialog = &d;
        position = d.ComboBoxLanguage->ItemIndex();
        editableShown = d.CheckBoxCmdEditable->Checked();
        loopShown = d.CheckBoxCmdLoopRun->Checked();
        intervalShown = d.EditCmdInterval->Text();
        d.ButtonOK->click();
    });
    form.SpeedButtonOption->click();

    QCOMPARE(position, shownPosition);
    QCOMPARE(editableShown, editable);
    QCOMPARE(loopShown, loop);
    QCOMPARE(intervalShown, QString::number(interval));
    QVERIFY(dialog.isNull());
    QCOMPARE(f.messageTexts(), QStringList());

    // The file was removed before the dialog opened, so these names prove that OK writes all four
    // options, including the ones that were not changed, and nothing else.
    QCOMPARE(f.storedNames(), fourOptionNames());
    QCOMPARE(f.storedLanguage(), savedLanguage);
    QCOMPARE(f.storedBool(Settings::CommandEditable), editable);
    QCOMPARE(f.storedBool(Settings::CommandLoopRun), loop);
    QCOMPARE(f.storedInteger(Settings::CommandInterval), interval);

    QCOMPARE(form.ResManager->Language, savedLanguage);
    QCOMPARE(form.ButtonTest->Caption(), testCaption);
    QCOMPARE(form.CmdEditable, editable);
    // The command text is read-only exactly when editing is off, so this must always be the
    // reverse of the option.
    QCOMPARE(form.MainRichEdit->ReadOnly(), !editable);
    QCOMPARE(form.CmdLoopRun, loop);
    QCOMPARE(form.CmdInterval, interval);
    QCOMPARE(form.MainTimer->Interval(), interval);
}

void OptionFormTest::newIntervalGoesToTheRunningTimer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("ticking");

    QTest::newRow("shorter") << "250" << 250 << true;
    QTest::newRow("same") << "500" << 500 << true;
    // A leading plus sign is accepted and dropped: "+75" is stored as the number 75.
    QTest::newRow("with plus sign") << "+75" << 75 << true;
    // This row and "smallest" are the two ends of a signed 32-bit number. One step further is
    // refused, as the rows of invalidIntervalKeepsTheEarlierSteps show.
    QTest::newRow("largest") << "2147483647" << 2147483647 << true;
    // From zero downwards the timer stays enabled but no longer ticks, which is why the test asks
    // for the two states separately.
    QTest::newRow("zero stops the ticks") << "0" << 0 << false;
    QTest::newRow("negative") << "-1" << -1 << false;
    QTest::newRow("smallest") << "-2147483648" << int(INT32_MIN) << false;
}

void OptionFormTest::newIntervalGoesToTheRunningTimer() {
    QFETCH(QString, text);
    QFETCH(int, interval);
    QFETCH(bool, ticking);

    DialogFixture f;
    f.writeSettings(QStringLiteral("chs"), false, true, 500);
    TMainForm &form = f.start();
    form.MainTimer->SetEnabled(true); // a sequence is running
    // Makes sure that the timer ticks at 500 before the change; otherwise the rows that expect no
    // ticks would pass without the dialog having done anything.
    QVERIFY(form.MainTimer->IsTicking());

    whenShown<TOptionForm>([&](TOptionForm &d) {
        d.EditCmdInterval->SetText(text);
        d.ButtonOK->click();
    });
    form.SpeedButtonOption->click();

    QCOMPARE(f.messageTexts(), QStringList());
    QCOMPARE(form.CmdInterval, interval);
    QCOMPARE(f.storedInteger(Settings::CommandInterval), interval);
    QCOMPARE(form.MainTimer->Interval(), interval);
    QVERIFY(form.MainTimer->Enabled()); // the dialog never stops the sequence
    QCOMPARE(form.MainTimer->IsTicking(), ticking);
}

void OptionFormTest::invalidIntervalKeepsTheEarlierSteps_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("fraction") << "1.5";
    QTest::newRow("trailing characters") << "12a";
    // One above 2147483647. It must be refused and not wrap round to a negative interval.
    QTest::newRow("just above the range") << "2147483648";
    QTest::newRow("just below the range") << "-2147483649";
    // The typed text becomes part of the message, where %1 is also the place mark. It has to
    // appear literally: '%1' is not a valid integer value.
    QTest::newRow("percent sign") << "%1";
}

// OK applies language, editing, loop and interval one after the other and does not undo anything.
// The interval text is turned into a number only in the last step, so a bad one leaves the first
// three applied and saved, and just the interval keeps its old value.
void OptionFormTest::invalidIntervalKeepsTheEarlierSteps() {
    QFETCH(QString, text);

    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(QStringLiteral("chs"), false, true, 500);
    TMainForm &form = f.start();
    form.MainTimer->SetEnabled(true);

    QPointer<TOptionForm> dialog;
    whenShown<TOptionForm>([&](TOptionForm &d) {
        dialog = &d;
        // Entry 2 is English. All three options are set to the opposite of their start values or
        // to another language, so each finished step can be seen in the checks below.
        d.ComboBoxLanguage->SetItemIndex(2);
        d.CheckBoxCmdEditable->SetChecked(true);
        d.CheckBoxCmdLoopRun->SetChecked(false);
        d.EditCmdInterval->SetText(text);
        d.ButtonOK->click();
    });
    form.SpeedButtonOption->click();

    QCOMPARE(f.messageTexts(),
             QStringList{QStringLiteral("'%1' is not a valid integer value").arg(text)});
    // The dialog closes in spite of the error; the user does not get back to the field.
    QVERIFY(dialog.isNull());

    QCOMPARE(form.ResManager->Language, QStringLiteral("eng"));
    QCOMPARE(f.storedLanguage(), QStringLiteral("eng"));
    QCOMPARE(form.ButtonTest->Caption(), QStringLiteral("Test"));
    QCOMPARE(form.CmdEditable, true);
    QCOMPARE(f.storedBool(Settings::CommandEditable), true);
    QCOMPARE(form.MainRichEdit->ReadOnly(), false);
    QCOMPARE(form.CmdLoopRun, false);
    QCOMPARE(f.storedBool(Settings::CommandLoopRun), false);

    // The option, the file and the timer must all still agree on the old 500, and the running
    // sequence goes on ticking.
    QCOMPARE(form.CmdInterval, 500);
    QCOMPARE(f.storedInteger(Settings::CommandInterval), 500);
    QCOMPARE(form.MainTimer->Interval(), 500);
    QVERIFY(form.MainTimer->IsTicking());
}

void OptionFormTest::commandEditingTakesEffectAtOnce_data() {
    QTest::addColumn<bool>("editable");
    QTest::newRow("switched on") << true;
    QTest::newRow("switched off") << false;
}

void OptionFormTest::commandEditingTakesEffectAtOnce() {
    QFETCH(bool, editable);

    DialogFixture f;
    // Starts from the opposite setting, so that OK really has something to switch in both rows.
    f.writeSettings(QStringLiteral("chs"), !editable, true, 500);
    TMainForm &form = f.start();

    whenShown<TOptionForm>([&](TOptionForm &d) {
        d.CheckBoxCmdEditable->SetChecked(editable);
        d.ButtonOK->click();
    });
    form.SpeedButtonOption->click();

    QCOMPARE(form.MainRichEdit->ReadOnly(), !editable);
    QCOMPARE(f.storedBool(Settings::CommandEditable), editable);
    // Setting the text from code works even when the field is read-only, so the typing below
    // starts from an empty field in both cases.
    form.MainRichEdit->setPlainText(QString());
    // Sends real key presses, which a read-only field ignores. This checks what the user can do,
    // not just the flag.
    QTest::keyClicks(form.MainRichEdit, QStringLiteral("#00P1500!"));
    QCOMPARE(form.MainRichEdit->toPlainText(), editable ? QStringLiteral("#00P1500!") : QString());
}

void OptionFormTest::cancelAndCloseChangeNothing_data() {
    QTest::addColumn<bool>("byTitleBar");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("title bar") << true;
}

void OptionFormTest::cancelAndCloseChangeNothing() {
    QFETCH(bool, byTitleBar);

    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(QStringLiteral("chs"), false, true, 500);
    TMainForm &form = f.start();
    form.ButtonTest->SetCaption(staleCaption);
    // Taken after the start and before the dialog opens, so the comparison covers the whole file,
    // not only the four options.
    const QByteArray settingsBefore = f.registryBytes();

    QPointer<TOptionForm> dialog;
    whenShown<TOptionForm>([&](TOptionForm &d) {
        dialog = &d;
        d.ComboBoxLanguage->SetItemIndex(2);
        d.CheckBoxCmdEditable->SetChecked(true);
        d.CheckBoxCmdLoopRun->SetChecked(false);
        d.EditCmdInterval->SetText(QStringLiteral("250"));
        // Closing by the title bar has to count as Cancel; both ways share the checks that follow.
        if (byTitleBar)
            d.close();
        else
            d.ButtonCancel->click();
    });
    form.SpeedButtonOption->click();

    QVERIFY(dialog.isNull());
    QCOMPARE(f.messageTexts(), QStringList());
    QCOMPARE(f.registryBytes(), settingsBefore);
    QCOMPARE(form.ResManager->Language, QStringLiteral("chs"));
    // The mark is still there, so closing without OK did not translate the window again either.
    QCOMPARE(form.ButtonTest->Caption(), staleCaption);
    QCOMPARE(form.CmdEditable, false);
    QCOMPARE(form.MainRichEdit->ReadOnly(), true);
    QCOMPARE(form.CmdLoopRun, true);
    QCOMPARE(form.CmdInterval, 500);
    QCOMPARE(form.MainTimer->Interval(), 500);
}

// Neither button is the default or the cancel button: Return and Escape close nothing, wherever
// the focus is, except that Return on a focused button clicks that button.
void OptionFormTest::returnAndEscapeHaveNoDialogWideEffect_data() {
    // closes and applied are separate because a dialog can close without saving: Return on Cancel
    // gives true and false. The focus column holds object names, which have to match the dialog's
    // components.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("applied");
    QTest::newRow("Return in the interval")
        << int(Qt::Key_Return) << "EditCmdInterval" << false << false;
    // Key_Enter is the key on the number pad, a different code from Key_Return, and it must not
    // close the dialog either.
    QTest::newRow("Enter on a check box")
        << int(Qt::Key_Enter) << "CheckBoxCmdLoopRun" << false << false;
    QTest::newRow("Return in the language list")
        << int(Qt::Key_Return) << "ComboBoxLanguage" << false << false;
    QTest::newRow("Escape in the interval")
        << int(Qt::Key_Escape) << "EditCmdInterval" << false << false;
    QTest::newRow("Escape on OK") << int(Qt::Key_Escape) << "ButtonOK" << false << false;
    QTest::newRow("Escape on Cancel") << int(Qt::Key_Escape) << "ButtonCancel" << false << false;
    QTest::newRow("Return on OK") << int(Qt::Key_Return) << "ButtonOK" << true << true;
    QTest::newRow("Return on Cancel") << int(Qt::Key_Return) << "ButtonCancel" << true << false;
}

void OptionFormTest::returnAndEscapeHaveNoDialogWideEffect() {
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(bool, closes);
    QFETCH(bool, applied);
    DialogFixture f;
    f.writeSettings(QStringLiteral("chs"), false, true, 500);
    TMainForm &form = f.start();

    QPointer<TOptionForm> dialog;
    bool stillOpen = false;
    whenShown<TOptionForm>([&](TOptionForm &d) {
        dialog = &d;
        // The changed interval shows whether OK ran: 250 afterwards means applied, 500 means not.
        d.EditCmdInterval->SetText(QStringLiteral("250"));
        auto *target = d.findChild<QWidget *>(focus);
        target->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(target, Qt::Key(key));
        // Read right after the key press, before the Cancel below can close the dialog and hide
        // the difference.
        stillOpen = d.isVisible();
        if (stillOpen)
            d.ButtonCancel->click(); // the key did nothing: end the modal loop anyway
    });
    form.SpeedButtonOption->click();

    QVERIFY(dialog.isNull());
    QCOMPARE(stillOpen, !closes);
    QCOMPARE(form.CmdInterval, applied ? 250 : 500);
    QCOMPARE(f.storedInteger(Settings::CommandInterval), applied ? 250 : 500);
}

void OptionFormTest::switchingToEnglishRetranslatesAtOnce() {
    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(QStringLiteral("chs"), false, true, 500);
    TMainForm &form = f.start();
    QCOMPARE(form.Caption(), QStringLiteral("舵机控制器"));

    whenShown<TOptionForm>([&](TOptionForm &d) {
        d.ComboBoxLanguage->SetItemIndex(2);
        d.ButtonOK->click();
    });
    form.SpeedButtonOption->click();
    QCOMPARE(form.Caption(), QStringLiteral("Servo controller"));
    QCOMPARE(form.ButtonTest->Caption(), QStringLiteral("Test"));
    QCOMPARE(f.storedLanguage(), QStringLiteral("eng"));

    // The texts are collected while the window is open and compared after it has closed. The About
    // window is created after the switch, so it shows that new windows use the new language too,
    // not only the main window.
    QStringList aboutTexts;
    whenShown<TAboutForm>([&](TAboutForm &a) {
        aboutTexts << a.Caption() << a.LabelTitle->Caption() << a.ButtonAbout->Caption();
        a.ButtonAbout->click();
    });
    form.SpeedButtonAbout->click();
    QCOMPARE(aboutTexts,
             (QStringList{QStringLiteral("About"), QStringLiteral("ORVN-16 Servo Controller"),
                          QStringLiteral("Close")}));

    QStringList optionTexts;
    int position = -2;
    whenShown<TOptionForm>([&](TOptionForm &d) {
        // The entries of the language list are translated themselves, so their texts change with
        // the language while their order, and with it the index 2 for English, stays.
        optionTexts << d.Caption() << d.GroupBoxLanguage->Caption()
                    << d.ComboBoxLanguage->Items().join(u',');
        position = d.ComboBoxLanguage->ItemIndex();
        d.ButtonCancel->click();
    });
    form.SpeedButtonOption->click();
    QCOMPARE(optionTexts, (QStringList{QStringLiteral("Options"), QStringLiteral("Language"),
                                       QStringLiteral("Simplified Chinese,Traditional "
                                                      "Chinese,English")}));
    QCOMPARE(position, 2);
    QCOMPARE(f.messageTexts(), QStringList());

    // The next start comes up in English.
    TMainForm &restarted = f.start();
    // This window is built by a new start, so English has to come from the stored settings.
    QCOMPARE(restarted.Caption(), QStringLiteral("Servo controller"));
    QCOMPARE(restarted.ButtonTest->Caption(), QStringLiteral("Test"));
}

void OptionFormTest::failingWriteEndsApplying_data() {
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<bool>("editingApplied");
    // -1: the loop flag is set by the step whose write fails, so it is not checked.
    QTest::addColumn<int>("loopFlag");

    const QString language(Settings::Language), editable(Settings::CommandEditable),
        loop(Settings::CommandLoopRun), interval(Settings::CommandInterval);
    // Down the rows the refused write moves one step further, so the written list grows by one
    // name and one more effect is visible. Here nothing gets written, the window is not
    // translated, and loopFlag 1 means that the loop option is still on.
    QTest::newRow("Language") << language << QStringList() << false << false << 1;
    QTest::newRow("CommandEditable") << editable << QStringList{language} << true << false << 1;
    QTest::newRow("CommandLoopRun")
        << loop << QStringList{language, editable} << true << true << -1;
    // The first three writes succeed, so the loop option is already off, which is the 0 at the
    // end, while the timer keeps its interval.
    QTest::newRow("CommandInterval")
        << interval << QStringList{language, editable, loop} << true << true << 0;
}

void OptionFormTest::failingWriteEndsApplying() {
    QFETCH(QString, refused);
    QFETCH(QStringList, written);
    QFETCH(bool, translated);
    QFETCH(bool, editingApplied);
    QFETCH(int, loopFlag);

    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(QStringLiteral("chs"), false, true, 500);
    TMainForm &form = f.start();
    form.ButtonTest->SetCaption(staleCaption);
    QStringList taken;
    // Exchanged after the start, which needs the real store for its settings. The global pointer
    // owns the registry, so the old one is deleted first, and the new one needs its key opened
    // before OK can write through it.
    delete SettingsRegistry;
    SettingsRegistry = new TRegistry(std::make_unique<RefusingBackend>(refused, &taken));
    SettingsRegistry->OpenKey(Settings::keyPath, false);

    QPointer<TOptionForm> dialog;
    whenShown<TOptionForm>([&](TOptionForm &d) {
        dialog = &d;
        d.ComboBoxLanguage->SetItemIndex(2);
        d.CheckBoxCmdEditable->SetChecked(true);
        d.CheckBoxCmdLoopRun->SetChecked(false);
        d.EditCmdInterval->SetText(QStringLiteral("250"));
        d.ButtonOK->click();
    });
    form.SpeedButtonOption->click();

    QCOMPARE(f.messageTexts(),
             QStringList{QStringLiteral("Failed to set data for '%1'").arg(refused)});
    QVERIFY(dialog.isNull());
    // Compares the order as well as the names, and would show any write attempted after the
    // refused one.
    QCOMPARE(taken, written);
    // Expected in every row, even where the write of the language itself is refused: the manager
    // gets the new language before the store is asked.
    QCOMPARE(form.ResManager->Language, QStringLiteral("eng"));
    // The translation comes after the language was written, so a refused Language leaves the old
    // captions although the manager already says "eng".
    QCOMPARE(form.ButtonTest->Caption(), translated ? QStringLiteral("Test") : staleCaption);
    QCOMPARE(form.MainRichEdit->ReadOnly(), !editingApplied);
    if (loopFlag >= 0)
        QCOMPARE(form.CmdLoopRun, loopFlag == 1);
    QCOMPARE(form.MainTimer->Interval(), 500);
}

// Start-up that stopped before the store or the manager existed leaves the dialog usable.
void OptionFormTest::missingStoreOrManager() {
    {
        DialogFixture f;
        f.writeTable(testTable);
        f.writeSettings(QStringLiteral("chs"), false, true, 500);
        TMainForm &form = f.start();
        form.ButtonTest->SetCaption(staleCaption);
        // The pointer is set to null after the delete, because the dialog has to find that there
        // is no store. OK then reports the first option as it would a refused write, and applies
        // none of the following ones.
        delete SettingsRegistry;
        SettingsRegistry = nullptr;

        whenShown<TOptionForm>([&](TOptionForm &d) {
            d.ComboBoxLanguage->SetItemIndex(2);
            d.CheckBoxCmdEditable->SetChecked(true);
            d.ButtonOK->click();
        });
        form.SpeedButtonOption->click();

        QCOMPARE(f.messageTexts(),
                 QStringList{QStringLiteral("Failed to set data for 'Language'")});
        QCOMPARE(form.ButtonTest->Caption(), staleCaption);
        QCOMPARE(form.CmdEditable, false);
    }
    {
        // The other half, with a store but no manager, in a block of its own so that the first
        // fixture is gone before this one starts.
        DialogFixture f;
        f.writeTable(testTable);
        f.writeSettings(QStringLiteral("eng"), false, true, 500);
        TMainForm &form = f.start();
        form.ButtonTest->SetCaption(staleCaption);
        // Deleted after the start, so the main window is complete and only the dialog has to do
        // without the manager.
        delete form.ResManager;
        form.ResManager = nullptr;

        QStringList shown;
        int position = -2;
        whenShown<TOptionForm>([&](TOptionForm &d) {
            shown << d.Caption() << d.GroupBoxLanguage->Caption();
            position = d.ComboBoxLanguage->ItemIndex();
            d.ComboBoxLanguage->SetItemIndex(1);
            d.CheckBoxCmdEditable->SetChecked(true);
            d.EditCmdInterval->SetText(QStringLiteral("250"));
            d.ButtonOK->click();
        });
        form.SpeedButtonOption->click();

        // Without the manager nothing is translated, and the dialog keeps the Chinese texts it is
        // built with.
        QCOMPARE(shown, (QStringList{QStringLiteral("选项"), QStringLiteral("语言设置")}));
        // The settings say "eng", but with no manager to ask for the language the list stands at
        // its first entry.
        QCOMPARE(position, 0);
        QCOMPARE(f.messageTexts(), QStringList());
        // Entry 1 is stored as "cht", and the options after it are applied as usual. The caption
        // keeps its mark, since there is nothing to translate with.
        QCOMPARE(f.storedLanguage(), QStringLiteral("cht"));
        QCOMPARE(form.ButtonTest->Caption(), staleCaption);
        QCOMPARE(form.MainRichEdit->ReadOnly(), false);
        QCOMPARE(form.MainTimer->Interval(), 250);
    }
}

// builtIn is the text expected with "chs", english the one with "eng". List entries are joined by
// commas, as componentText returns them.
void OptionFormTest::translatesEveryComponent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("builtIn");
    QTest::addColumn<QString>("english");

    QTest::newRow("GroupBoxLanguage") << "GroupBoxLanguage"
                                      << "语言设置"
                                      << "Language";
    QTest::newRow("ComboBoxLanguage") << "ComboBoxLanguage"
                                      << "简体中文,繁体中文,英语"
                                      << "Simplified Chinese,Traditional Chinese,English";
    QTest::newRow("GroupBoxCmd") << "GroupBoxCmd"
                                 << "指令设置"
                                 << "Commands";
    QTest::newRow("CheckBoxCmdLoopRun") << "CheckBoxCmdLoopRun"
                                        << "指令循环执行"
                                        << "Run in a loop";
    QTest::newRow("CheckBoxCmdEditable") << "CheckBoxCmdEditable"
                                         << "启用指令编辑功能"
                                         << "Allow editing";
    QTest::newRow("LabelCmdInterval") << "LabelCmdInterval"
                                      << "指令间隔时间(ms)："
                                      << "Interval (ms):";
    // Its text is the interval from the settings that the test writes, so it must be 500 in both
    // languages.
    QTest::newRow("EditCmdInterval, never translated") << "EditCmdInterval"
                                                       << "500"
                                                       << "500";
    QTest::newRow("ButtonOK") << "ButtonOK"
                              << "确定"
                              << "OK";
    QTest::newRow("ButtonCancel") << "ButtonCancel"
                                  << "取消"
                                  << "Cancel";
}

void OptionFormTest::translatesEveryComponent() {
    QFETCH(QString, name);
    QFETCH(QString, builtIn);
    QFETCH(QString, english);

    for (const QString &language : {QStringLiteral("chs"), QStringLiteral("eng")}) {
        DialogFixture f;
        f.writeTable(testTable);
        f.writeSettings(language, false, true, 500);
        TMainForm &form = f.start();
        // The texts are already in place after construction, so the dialog is neither shown nor
        // closed here.
        const TOptionForm dialog(&form, form.ResManager, form.commandOptions());
        QObject *component = nullptr;
        // Searches the dialog's own list of components by object name. A name that is not found
        // leaves the pointer null, and the check below then fails with that name.
        for (QObject *c : dialog.Components())
            if (c->objectName() == name)
                component = c;
        QVERIFY2(component, qPrintable(name));
        QCOMPARE(componentText(component), language == u"eng" ? english : builtIn);
    }
}

void OptionFormTest::tabOrderPutsLoopBeforeEditing() {
    DialogFixture f;
    TMainForm &form = f.start();
    const TOptionForm dialog(&form, form.ResManager, form.commandOptions());
    QStringList order;
    QWidget *w = dialog.ComboBoxLanguage;
    // The focus chain is a ring, so the walk ends when it is back at the language list. The test
    // comes at the end of the loop because the starting widget has to be counted too.
    do {
        // The ring also holds widgets that are not components of the dialog, and ones the Tab key
        // does not stop at, such as labels. Both are left out, so the list is what the user meets
        // with Tab.
        if (dialog.Components().contains(w) && (w->focusPolicy() & Qt::TabFocus))
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != dialog.ComboBoxLanguage);
    QCOMPARE(order, (QStringList{"ComboBoxLanguage", "CheckBoxCmdLoopRun", "CheckBoxCmdEditable",
                                 "EditCmdInterval", "ButtonOK", "ButtonCancel"}));
}

QTEST_MAIN(OptionFormTest)
#include "test_option_form.moc"
