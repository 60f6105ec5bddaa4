// Writes pictures of the Options dialog and the About window in the three languages, of Qt's
// Open dialog and a message box in Simplified Chinese, and of the main window in Traditional
// Chinese, translated with the shipped language table, into the folder named by
// ORVN_SCREENSHOTS (skipped when it is not set).
#include "About.h"
#include "DialogFixture.h"
#include "Option.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString screenshotFolder() {
    return qEnvironmentVariable("ORVN_SCREENSHOTS");
}

// Starts the main window with the shipped table in `language`.
TMainForm &startWithShippedTable(DialogFixture &f, const QString &language) {
    QFile table(QStringLiteral(ORVN_LANGUAGE_TABLE));
    if (!table.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", ORVN_LANGUAGE_TABLE);
    f.writeTable(table.readAll());
    f.writeSettings(language, false, true, 500);
    return f.start();
}

// Saves the shown top-level widget of class T as <name>.png once it is exposed and `ready`
// says so, then closes it; `opened` is set when one showed.
template <class T>
void grabWhenShown(const QString &name, bool *opened, std::function<bool(T &)> ready = {}) {
    QTimer::singleShot(0, [name, opened, ready] {
        T *window = shownWindow<T>();
        *opened = window != nullptr;
        if (!window)
            return;
        if (ready && !QTest::qWaitFor([&] { return ready(*window); }))
            qWarning("%s: not ready, taken as it is", qPrintable(name));
        if (QTest::qWaitForWindowExposed(window))
            window->grab().save(screenshotFolder() + u'/' + name + QStringLiteral(".png"));
        window->close();
    });
}

} // namespace

class DialogScreenshots : public QObject {
    Q_OBJECT

private slots:
    void writePictures_data();
    void writePictures();
    void standardDialogsInSimplifiedChinese();
    void mainWindowInTraditionalChinese();
};

void DialogScreenshots::writePictures_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("eng") << "eng";
    QTest::newRow("chs") << "chs";
    QTest::newRow("cht") << "cht";
}

void DialogScreenshots::writePictures() {
    QFETCH(QString, language);
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        QSKIP("ORVN_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));

    DialogFixture f;
    TMainForm &form = startWithShippedTable(f, language);
    QCOMPARE(f.messageTexts(), QStringList());

    const auto save = [&](TForm &window, const QString &name) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString path = folder + u'/' + name + u'-' + language + QStringLiteral(".png");
        QVERIFY2(window.grab().save(path), qPrintable(path));
        window.hide();
    };
    TOptionForm options(&form, form.ResManager, form.commandOptions());
    save(options, QStringLiteral("options"));
    TAboutForm about(&form, form.ResManager);
    save(about, QStringLiteral("about"));
}

void DialogScreenshots::standardDialogsInSimplifiedChinese() {
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        QSKIP("ORVN_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));
    DialogFixture f;
    TMainForm &form = startWithShippedTable(f, QStringLiteral("chs"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The Open dialog in a folder with two sequence files.
    QTemporaryDir sequences;
    for (const char *name : {"arm.tvk", "wave.tvk"}) {
        QFile file(sequences.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#00P1500!\r\n");
    }
    form.OpenDialog1->SetFileName(sequences.filePath(QStringLiteral("wave.tvk")));
    bool opened = false;
    // The folder is listed in the background: wait for both files.
    grabWhenShown<QFileDialog>(QStringLiteral("open-dialog-chs"), &opened, [](QFileDialog &d) {
        const auto *view = d.findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        return view && view->model()->rowCount(view->rootIndex()) == 2;
    });
    form.SpeedButtonOpen->click();
    QVERIFY(opened);

    // The message a failed connection on a chosen port shows, in a real message box.
    setMessageHook({});
    grabWhenShown<QMessageBox>(QStringLiteral("message-chs"), &opened);
    form.ComboBoxPort->SetItemIndex(1);
    form.ButtonComOpen->click();
    QVERIFY(opened);
}

void DialogScreenshots::mainWindowInTraditionalChinese() {
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        QSKIP("ORVN_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));
    DialogFixture f;
    TMainForm &form = startWithShippedTable(f, QStringLiteral("cht"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.TrackBar4->setFocus();
    form.TrackBar4->SetPosition(1500);
    form.SpeedButtonAddCmd->click();
    form.TrackBar9->setFocus();
    form.TrackBar9->SetPosition(2100);
    form.SpeedButtonAddCmd->click();
    QVERIFY(form.grab().save(folder + QStringLiteral("/main-window-cht.png")));
}

QTEST_MAIN(DialogScreenshots)
#include "test_dialog_screenshots.moc"
