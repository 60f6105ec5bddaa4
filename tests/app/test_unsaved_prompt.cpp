// Closing the window or opening a file asks before a changed command list is lost: Save,
// Don't save or Cancel. The close handler runs only when the window really closes, once.
#include "RecordedWindowFixture.h"

#include "CommandList.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Rows hold these values as int columns and the test casts them back, so neither enum needs a
// metatype declaration.
enum class ListState { Unchanged, Loaded, ChangedEmpty, Changed, SavedAfterChange };
enum class Action { Close, Open };

// Brings the list into the state: recorded slider lines, a loaded file, or emptied by hand.
void prepare(TMainForm &w, ListState state, const QString &loadedFile) {
    // Records a line as a user would, through the slider and the Add button: position 900 on the
    // first slider becomes "#00P0900!".
    const auto record = [&w](int position) {
        w.TrackBar1->SetPosition(position);
        w.SpeedButtonAddCmd->click();
    };
    switch (state) {
    case ListState::Unchanged:
        break;
    case ListState::Loaded:
        // The hook stands in for the dialog: it fills in the name, and returning true means a file
        // was chosen. It is set on the class, not on one dialog, so it stays in force until it is
        // cleared below.
        TFileDialog::SetExecuteHook([&](TFileDialog &d) {
            d.SetFileName(loadedFile);
            return true;
        });
        w.SpeedButtonOpen->click();
        TFileDialog::SetExecuteHook({});
        break;
    case ListState::ChangedEmpty: {
        record(900);
        // Recording first and then deleting the text leaves a list that was changed but has
        // nothing in it to lose. That differs from Unchanged, where nothing was ever recorded.
        QTextCursor all(w.MainRichEdit->document());
        all.select(QTextCursor::Document);
        all.removeSelectedText();
        break;
    }
    case ListState::Changed:
        record(900);
        record(1700);
        break;
    case ListState::SavedAfterChange:
        record(900);
        TFileDialog::SetExecuteHook([&](TFileDialog &d) {
            // The name becomes "arm.tvk.saved.tvk", which is not the "kept.tvk" whose existence
            // later shows that the prompt's own Save wrote a file.
            d.SetFileName(loadedFile + QStringLiteral(".saved.tvk"));
            return true;
        });
        w.Menu_File_Save->trigger();
        TFileDialog::SetExecuteHook({});
        break;
    }
}

// A file that can't be opened reads as empty, so a comparison with a list that has lines fails
// instead of stopping here.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestUnsavedPrompt : public QObject {
    Q_OBJECT
private slots:
    void beforeLosingTheList_data();
    void beforeLosingTheList();
    void failedSaveKeepsTheWindow();
};

// Crosses both actions with the same eight cases, because closing and opening must protect the
// list alike.
void TestUnsavedPrompt::beforeLosingTheList_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveDialogChooses"); // the Save dialog's answer, when it opens
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("goesOn"); // the window closes / the Open dialog opens
    QTest::addColumn<bool>("saved");

    const int discard = int(UnsavedAnswer::Discard);
    const int save = int(UnsavedAnswer::Save);
    const int cancel = int(UnsavedAnswer::Cancel);
    for (const Action action : {Action::Close, Action::Open}) {
        const QByteArray prefix = action == Action::Close ? "close: " : "open: ";
        // Starts a row with the action already filled in and returns it, so the caller streams the
        // other six values in column order. The prefix keeps the row names of the two actions
        // apart.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow((prefix + name).constData()) << int(action);
        };
        // Where no question is expected the prepared answer is Cancel: a question asked by mistake
        // would also stop the action and so fail goesOn.
        row("unchanged") << int(ListState::Unchanged) << cancel << true << false << true << false;
        row("loaded") << int(ListState::Loaded) << cancel << true << false << true << false;
        row("saved after a change")
            << int(ListState::SavedAfterChange) << cancel << true << false << true << false;
        row("changed and empty") << int(ListState::ChangedEmpty) << cancel << true << false << true
                                 << false;
        row("changed, Save") << int(ListState::Changed) << save << true << true << true << true;
        // Cancelling the Save dialog after answering Save counts as Cancel for the whole action:
        // nothing is written and the list stays.
        row("changed, Save, Save dialog cancelled")
            << int(ListState::Changed) << save << false << true << false << false;
        row("changed, Don't save")
            << int(ListState::Changed) << discard << true << true << true << false;
        row("changed, Cancel") << int(ListState::Changed) << cancel << true << true << false
                               << false;
    }
}

void TestUnsavedPrompt::beforeLosingTheList() {
    QFETCH(int, action);
    QFETCH(int, state);
    QFETCH(int, answer);
    QFETCH(bool, saveDialogChooses);
    QFETCH(bool, asked);
    QFETCH(bool, goesOn);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    const QString loadedFile = dir.filePath(QStringLiteral("arm.tvk"));
    const QString savedFile = dir.filePath(QStringLiteral("kept.tvk"));
    const QString nextFile = dir.filePath(QStringLiteral("next.tvk"));
    QFile loaded(loadedFile);
    QVERIFY(loaded.open(QIODevice::WriteOnly));
    // The file is opened without text translation, so the "\r\n" reaches the disk as written and
    // can be compared exactly after loading.
    loaded.write("#05P1200!\r\n");
    loaded.close();
    QFile::copy(loadedFile, nextFile);

    RecordedWindowFixture fx;
    fx.writeRegistry(WindowFixture::standardValues(QStringLiteral("eng")));
    fx.writeTable("[eng]\r\n$SaveChanges=Save the list?\r\n");
    TMainForm &w = fx.start();
    int formCloseRuns = 0;
    // The window's own handler is kept and called from the counting one, so closing still does its
    // real work. The count proves that a refused close never reaches it and a completed one
    // reaches it once.
    const auto formClose = w.OnClose;
    w.OnClose = [&](QObject *sender) {
        ++formCloseRuns;
        formClose(sender);
    };
    w.show();
    prepare(w, ListState(state), loadedFile);
    // Taken after prepare, since this is the text that a refused action must leave alone and a
    // Save must write.
    const QString listBefore = w.Commands().text();
    fx.answer = UnsavedAnswer(answer);

    QStringList dialogs;
    // One hook serves both dialogs and notes which one opened. For Save it sets a name even when
    // it then returns false, so a cancelled dialog must not write despite having a name.
    TFileDialog::SetExecuteHook([&](TFileDialog &d) {
        if (d.DialogMode() == TFileDialog::Save) {
            dialogs << QStringLiteral("save");
            d.SetFileName(savedFile);
            return saveDialogChooses;
        }
        dialogs << QStringLiteral("open");
        d.SetFileName(nextFile);
        return true;
    });
    if (Action(action) == Action::Close)
        w.Menu_File_Exit->trigger();
    else
        w.SpeedButtonOpen->click();
    TFileDialog::SetExecuteHook({});

    // Comparing the whole list of questions also catches one that is asked twice.
    QCOMPARE(fx.questions, asked ? QStringList{QStringLiteral("Save the list?")} : QStringList());
    QCOMPARE(QFile::exists(savedFile), saved);
    if (saved)
        QCOMPARE(QString::fromUtf8(contents(savedFile)), listBefore);
    QVERIFY(fx.messages.isEmpty());
    if (Action(action) == Action::Close) {
        QCOMPARE(w.isVisible(), !goesOn);
        QCOMPARE(formCloseRuns, goesOn ? 1 : 0);
        // The settings object is gone exactly when the close went through, a second sign besides
        // the handler count.
        QCOMPARE(SettingsRegistry == nullptr, goesOn);
        if (!goesOn) {
            QCOMPARE(w.Commands().text(), listBefore);
            // Once the list is kept, a later close asks again; Don't save then closes, once.
            fx.answer = UnsavedAnswer::Discard;
            w.close();
            QVERIFY(!w.isVisible());
            QCOMPARE(formCloseRuns, 1);
        }
        // Stopping the fixture after the window has closed must not run the close handler again,
        // so the count stays at 1.
        fx.stop();
        QCOMPARE(formCloseRuns, 1);
    } else {
        // After Loaded the list reads the same before and after opening, as both files hold the
        // same line. The recorded dialog is what tells the two apart.
        QCOMPARE(dialogs.contains(QStringLiteral("open")), goesOn);
        QCOMPARE(w.Commands().text(), goesOn ? QStringLiteral("#05P1200!\r\n") : listBefore);
        QVERIFY(w.isVisible());
        QCOMPARE(formCloseRuns, 0);
        // A list just opened is unchanged: closing does not ask.
        if (goesOn) {
            // A changed list has already left its question here, which would hide whether the next
            // close asks.
            fx.questions.clear();
            w.close();
            QCOMPARE(fx.questions, QStringList());
        }
    }
    // The counting close handler refers to this function's locals; what is left is thrown away.
    fx.answer = UnsavedAnswer::Discard;
    fx.stop();
}

// A Save that fails keeps the window and the list; the error is shown.
void TestUnsavedPrompt::failedSaveKeepsTheWindow() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    w.TrackBar1->SetPosition(900);
    w.SpeedButtonAddCmd->click();
    fx.answer = UnsavedAnswer::Save;
    QTemporaryDir dir;
    // A folder's path can't be opened as a file for writing, so the Save fails after a name was
    // chosen, unlike a cancelled dialog.
    const QString folderAsFile = dir.path();
    TFileDialog::SetExecuteHook([&](TFileDialog &d) {
        d.SetFileName(folderAsFile);
        return true;
    });
    w.close();
    TFileDialog::SetExecuteHook({});
    QVERIFY(w.isVisible());
    // The settings object still exists, so the close was stopped before the window's shutdown
    // work.
    QVERIFY(SettingsRegistry);
    QCOMPARE(fx.messages.size(), 1);
    QCOMPARE(w.Commands().text(), QStringLiteral("#00P0900!\r\n"));
}

QTEST_MAIN(TestUnsavedPrompt)
#include "test_unsaved_prompt.moc"
