// The About window: its built-in and translated texts, the logo, the home page link and its
// closing.
#include "About.h"
#include "DialogFixture.h"
#include "TestTable.h"

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QUrl>

namespace {

// Stands in for the desktop's handler of https addresses.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened, repeats kept, so comparing the whole list also
    // checks how many times the link fired.
    QList<QUrl> opened;
public slots:
    // Has to stay a slot taking a QUrl: QDesktopServices calls it by the name given to
    // setUrlHandler, so renaming it breaks the link without a compile error.
    void open(const QUrl &url) { opened << url; }
};

// Three ways to leave the window without translations. The data rows carry the value as an int and
// builtInTexts casts it back.
enum class Setup { NoTable, TableWithoutItsKeys, NoManager };

} // namespace

// Tests of texts and layout construct TAboutForm directly and read it without showing it. Tests of
// clicks, keys and closing open it from the main form, and whenShown drives it while the modal
// loop runs.
class AboutFormTest : public QObject {
    Q_OBJECT

private slots:
    void builtInTexts_data();
    void builtInTexts();
    void translatedTexts();
    void shippedTextsFitTheWindow_data();
    void shippedTextsFitTheWindow();
    void longTextWrapsWithinTheWindow();
    void logoIsTransparent();
    void homePageOpensTheAddressEachClick();
    void closesAndIsFreed_data();
    void closesAndIsFreed();
    void returnAndEscapeClose_data();
    void returnAndEscapeClose();
};

void AboutFormTest::builtInTexts_data() {
    QTest::addColumn<int>("setup");
    QTest::newRow("no table") << int(Setup::NoTable);
    QTest::newRow("table without the window's keys") << int(Setup::TableWithoutItsKeys);
    QTest::newRow("no language manager") << int(Setup::NoManager);
}

void AboutFormTest::builtInTexts() {
    QFETCH(int, setup);

    DialogFixture f;
    // The case without a manager gets the table too, so only the absent manager can explain
    // untranslated texts there.
    if (Setup(setup) != Setup::NoTable)
        f.writeTable(testTable);
    // The [chs] section of testTable holds just MainForm and ButtonTest, so no key of this window
    // is found although the language itself exists.
    f.writeSettings(QStringLiteral("chs"), false, true, 500);
    TMainForm &form = f.start();
    if (Setup(setup) == Setup::NoManager) {
        // Even the English section would translate nothing without a manager.
        form.ResManager->Language = QStringLiteral("eng");
        // Has to come after the language is set through the manager and before the window is
        // built. Clearing the pointer keeps the form and the window from being handed a deleted
        // object.
        delete form.ResManager;
        form.ResManager = nullptr;
    }
    const TAboutForm about(&form, form.ResManager);

    QCOMPARE(about.Caption(), QStringLiteral("关于"));
    QCOMPARE(about.LabelTitle->Caption(), QStringLiteral("ORVN-16舵机控制器"));
    QCOMPARE(about.LabelVersion->Caption(), QStringLiteral("程序版本：1.13.1.1"));
    QCOMPARE(about.LabelVersion1->Caption(), QStringLiteral("驱动版本：1.12.1226.0"));
    QCOMPARE(about.LabelVersion2->Caption(), QStringLiteral("固件版本：1.0.0.0"));
    QCOMPARE(about.LabelHomepage->Caption(), QStringLiteral("主页：") + homePageAddress);
    QCOMPARE(about.LabelCopyright1->Caption(), QStringLiteral("Copyright (C) 2024-2026 Tarvik"));
    QCOMPARE(about.LabelCopyright2->Caption(), QStringLiteral("Tarvik Servo Works"));
    QCOMPARE(about.ButtonAbout->Caption(), QStringLiteral("确定"));
    // Falling back to the built-in texts is silent: a missing table, key or manager raises no
    // message box.
    QCOMPARE(f.messageTexts(), QStringList());
}

// Every text component is in the list that translation walks, with its exact class.
void AboutFormTest::translatedTexts() {
    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(QStringLiteral("eng"), false, true, 500);
    TMainForm &form = f.start();
    const TAboutForm about(&form, form.ResManager);

    QCOMPARE(about.Caption(), QStringLiteral("About"));
    QCOMPARE(about.LabelTitle->Caption(), QStringLiteral("ORVN-16 Servo Controller"));
    QCOMPARE(about.LabelVersion->Caption(), QStringLiteral("Program version: 1.13.1.1"));
    QCOMPARE(about.LabelVersion1->Caption(), QStringLiteral("Driver version: 1.12.1226.0"));
    QCOMPARE(about.LabelVersion2->Caption(), QStringLiteral("Firmware version: 1.0.0.0"));
    QCOMPARE(about.LabelHomepage->Caption(), QStringLiteral("Visit our home page"));
    QCOMPARE(about.LabelCopyright1->Caption(), QStringLiteral("(C) Tarvik"));
    QCOMPARE(about.LabelCopyright2->Caption(), QStringLiteral("Tarvik Servo Works Ltd"));
    QCOMPARE(about.ButtonAbout->Caption(), QStringLiteral("Close"));
    // A label that sizes itself takes the width of its new text.
    QCOMPARE(about.LabelTitle->width(), about.LabelTitle->sizeHint().width());
}

// With the shipped table every label lies wholly inside the window, which keeps its size.
void AboutFormTest::shippedTextsFitTheWindow_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("chs") << "chs";
    QTest::newRow("cht") << "cht";
    QTest::newRow("eng") << "eng";
}

void AboutFormTest::shippedTextsFitTheWindow() {
    QFETCH(QString, language);
    QFile table(QStringLiteral(ORVN_LANGUAGE_TABLE));
    // Without this stop a table that failed to open would read as empty, and the built-in texts
    // would be measured instead.
    QVERIFY(table.open(QIODevice::ReadOnly));
    DialogFixture f;
    f.writeTable(table.readAll());
    f.writeSettings(language, false, true, 500);
    TMainForm &form = f.start();
    const TAboutForm about(&form, form.ResManager);

    QCOMPARE(about.Client()->size(), QSize(404, 282));
    for (TLabel *label : about.Panel1->findChildren<TLabel *>()) {
        QVERIFY2(about.Panel1->rect().contains(label->geometry()), qPrintable(label->objectName()));
        // Lying inside the panel is not enough, since a label's geometry can fit while its text is
        // cut. The text must need no more than the label's width, or be allowed to wrap.
        QVERIFY2(label->sizeHint().width() <= label->width() || label->wordWrap(),
                 qPrintable(label->objectName()));
    }
}

// A text too long for one line wraps within the window instead of being cut at its edge.
void AboutFormTest::longTextWrapsWithinTheWindow() {
    DialogFixture f;
    // The only key is the long one, so LabelVersion keeps its built-in text and serves below as
    // the height of a short label.
    f.writeTable("[eng]\r\nLabelHomepage=Visit the home page of the maker at "
                 "https://tarvik.example.com/\r\n");
    f.writeSettings(QStringLiteral("eng"), false, true, 500);
    TMainForm &form = f.start();
    const TAboutForm about(&form, form.ResManager);

    const QRect label = about.LabelHomepage->geometry();
    QCOMPARE(label.topLeft(), QPoint(160, 144));
    // right() is left + width - 1, the last column covered. In a panel 404 wide, a label at x =
    // 160 could be 244 wide at most: 160 + 244 - 1 = 403.
    QVERIFY(label.right() < about.Panel1->width());
    QVERIFY(about.LabelHomepage->wordWrap());
    QVERIFY(label.height() > about.LabelVersion->height());
    QCOMPARE(about.Client()->size(), QSize(404, 282));
}

// The logo's white background (its bottom-left colour) lets the window colour through.
void AboutFormTest::logoIsTransparent() {
    DialogFixture f;
    TMainForm &form = f.start();
    const TAboutForm about(&form, form.ResManager);
    const QImage logo = about.Image1->pixmap().toImage();
    QCOMPARE(logo.size(), QSize(120, 120));
    QCOMPARE(about.Image1->geometry(), QRect(16, 13, 120, 120));
    // Rows run from 0 to 119, so (0, 119) is the bottom-left pixel; the size check above makes
    // sure it exists.
    QCOMPARE(qAlpha(logo.pixel(0, 119)), 0);
    QVERIFY(logo.hasAlphaChannel());
}

// The click opens the address, not the label's text, and leaves the window open.
void AboutFormTest::homePageOpensTheAddressEachClick() {
    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(QStringLiteral("eng"), false, true, 500);
    TMainForm &form = f.start();
    UrlRecorder recorder;
    // Takes over https for the whole process, so the clicks reach the recorder and no browser
    // starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");

    QList<bool> openAfterClick;
    QString labelText;
    // Queued before the click below, which does not return until the window closes. Results are
    // stored and compared afterwards, because a failing QCOMPARE in here would leave only the
    // lambda, with the window still open.
    whenShown<TAboutForm>([&](TAboutForm &a) {
        labelText = a.LabelHomepage->Caption();
        for (int i = 0; i < 2; ++i) {
            QTest::mouseClick(a.LabelHomepage, Qt::LeftButton);
            openAfterClick << a.isVisible();
        }
        a.ButtonAbout->click();
    });
    form.SpeedButtonAbout->click();
    // Removed ahead of the comparisons, since a failing one returns at once and would leave the
    // handler registered for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QCOMPARE(labelText, QStringLiteral("Visit our home page"));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(recorder.opened, (QList<QUrl>{QUrl(homePageAddress), QUrl(homePageAddress)}));
    QCOMPARE(openAfterClick, (QList<bool>{true, true}));
    QCOMPARE(f.messageTexts(), QStringList());
}

void AboutFormTest::closesAndIsFreed_data() {
    QTest::addColumn<bool>("byCloseBox");
    QTest::newRow("OK button") << false;
    QTest::newRow("close box") << true;
}

void AboutFormTest::returnAndEscapeClose_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

// The window's only button is its default and its cancel button.
void AboutFormTest::returnAndEscapeClose() {
    QFETCH(int, key);
    DialogFixture f;
    TMainForm &form = f.start();
    // Turns null by itself when the window is destroyed, which a plain pointer could not show.
    QPointer<TAboutForm> shown;
    bool closedByKey = false;
    whenShown<TAboutForm>([&](TAboutForm &a) {
        shown = &a;
        QTest::keyClick(a.ButtonAbout, Qt::Key(key));
        closedByKey = !a.isVisible();
        // If the key did nothing, closing here ends the modal loop, so the test fails at the check
        // below instead of hanging.
        if (!closedByKey)
            a.close();
    });
    form.Menu_Help_About->trigger();
    QVERIFY(closedByKey);
    // A null pointer would also result if the window had never appeared; closedByKey, checked
    // first, rules that out.
    QVERIFY(shown.isNull());
}

void AboutFormTest::closesAndIsFreed() {
    QFETCH(bool, byCloseBox);

    DialogFixture f;
    TMainForm &form = f.start();
    QPointer<TAboutForm> shown;
    bool found = false;
    whenShown<TAboutForm>(
        [&](TAboutForm &a) {
            shown = &a;
            if (byCloseBox)
                a.close();
            else
                a.ButtonAbout->click();
        },
        &found);
    form.Menu_Help_About->trigger();

    // Checked before the pointer, which starts out null and would pass as freed even if no window
    // had opened.
    QVERIFY(found);
    QVERIFY(shown.isNull());
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(AboutFormTest)
#include "test_about_form.moc"
