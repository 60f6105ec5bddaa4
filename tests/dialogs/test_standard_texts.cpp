// Qt's own texts, Qt's default locale and the Han glyph variant follow the program's language:
// at start from the settings, and after OK in the Options dialog, where the previous language's
// translation goes. CTest runs it again under Chinese and neutral system locales, which must not
// change the outcome.
#include "DialogFixture.h"
#include "Option.h"
#include "TestTable.h"

#include "About.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace {

// The texts Qt gives the standard OK and Cancel buttons just now.
QStringList standardButtonTexts() {
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(),
                    QMessageBox::Ok | QMessageBox::Cancel);
    return {box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text()};
}

QImage drawn(const QFont &font, const QString &text) {
    QFont f = font;
    f.setPixelSize(32);
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(f);
    painter.drawText(4, 38, text);
    return image;
}

// Whether `font` draws a character whose shape differs among the CJK variants the way the one
// face `family` draws it.
bool drawsHanLike(const QFont &font, const QString &family) {
    QFont only = font;
    only.setFamilies({family});
    const QString han = QStringLiteral("直");
    return drawn(font, han) == drawn(only, han);
}

const QString simplifiedHanFace = QStringLiteral("Noto Sans CJK SC");
const QString traditionalHanFace = QStringLiteral("Noto Sans CJK TC");

// Qt's default locale that goes with the language whose Han face this is.
QString qtLocaleOf(const QString &hanFace) {
    if (hanFace == simplifiedHanFace)
        return QStringLiteral("zh_CN");
    if (hanFace == traditionalHanFace)
        return QStringLiteral("zh_TW");
    return QStringLiteral("en_US");
}

} // namespace

class StandardTextsTest : public QObject {
    Q_OBJECT

private slots:
    void followTheLanguageAtStart_data();
    void followTheLanguageAtStart();
    void followTheOptionsDialog_data();
    void followTheOptionsDialog();
};

void StandardTextsTest::followTheLanguageAtStart_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("hanFamily");
    QTest::newRow("chs") << "chs" << QStringList{"确定", "取消"} << simplifiedHanFace;
    QTest::newRow("cht") << "cht" << QStringList{"確定", "取消"} << traditionalHanFace;
    QTest::newRow("eng") << "eng" << QStringList{"OK", "Cancel"} << QString();
    QTest::newRow("unknown code") << "xyz" << QStringList{"OK", "Cancel"} << QString();
}

void StandardTextsTest::followTheLanguageAtStart() {
    QFETCH(QString, language);
    QFETCH(QStringList, buttons);
    QFETCH(QString, hanFamily);

    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(language, false, true, 500);
    TMainForm &form = f.start();
    QCoreApplication::processEvents(); // the font change reaches the windows as an event
    QCOMPARE(f.messageTexts(), QStringList());

    QCOMPARE(standardButtonTexts(), buttons);
    // Numbers and sizes in Qt's dialogs speak the same language.
    QCOMPARE(QLocale().name(), qtLocaleOf(hanFamily));
    const QStringList families = form.font().families();
    if (hanFamily.isEmpty()) {
        QVERIFY2(!families.contains(simplifiedHanFace) && !families.contains(traditionalHanFace),
                 qPrintable(families.join(',')));
        return;
    }
    QVERIFY2(families.contains(hanFamily), qPrintable(families.join(',')));
    if (!QFontDatabase::families().contains(hanFamily))
        QSKIP("the Noto CJK fonts are not installed");
    QVERIFY(drawsHanLike(form.font(), hanFamily));
    // The About window uses the same face, only larger.
    TAboutForm about(&form, form.ResManager);
    QCOMPARE(about.LabelVersion->font().families(), families);
    QVERIFY(drawsHanLike(about.LabelVersion->font(), hanFamily));
}

void StandardTextsTest::followTheOptionsDialog_data() {
    QTest::addColumn<QString>("startLanguage");
    QTest::addColumn<int>("chosenPosition");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("hanFamily");
    QTest::newRow("eng to chs") << "eng" << 0 << QStringList{"确定", "取消"} << simplifiedHanFace;
    QTest::newRow("chs to cht") << "chs" << 1 << QStringList{"確定", "取消"} << traditionalHanFace;
    QTest::newRow("cht to chs") << "cht" << 0 << QStringList{"确定", "取消"} << simplifiedHanFace;
    // The Chinese translation goes with the language: nothing of it stays installed.
    QTest::newRow("chs to eng") << "chs" << 2 << QStringList{"OK", "Cancel"} << QString();
}

void StandardTextsTest::followTheOptionsDialog() {
    QFETCH(QString, startLanguage);
    QFETCH(int, chosenPosition);
    QFETCH(QStringList, buttons);
    QFETCH(QString, hanFamily);

    DialogFixture f;
    f.writeTable(testTable);
    f.writeSettings(startLanguage, false, true, 500);
    TMainForm &form = f.start();
    bool shown = false;
    whenShown<TOptionForm>(
        [&](TOptionForm &d) {
            d.ComboBoxLanguage->SetItemIndex(chosenPosition);
            d.ButtonOK->click();
        },
        &shown);
    form.SpeedButtonOption->click();
    QVERIFY(shown);
    QCoreApplication::processEvents();
    QCOMPARE(f.messageTexts(), QStringList());

    QCOMPARE(standardButtonTexts(), buttons);
    QDialogButtonBox buttonBox(QDialogButtonBox::Ok);
    QCOMPARE(buttonBox.button(QDialogButtonBox::Ok)->text(), buttons.first());
    const QStringList families = form.font().families();
    if (hanFamily.isEmpty())
        QVERIFY2(!families.contains(simplifiedHanFace) && !families.contains(traditionalHanFace),
                 qPrintable(families.join(',')));
    else
        QVERIFY2(families.contains(hanFamily), qPrintable(families.join(',')));
    QCOMPARE(QLocale().name(), qtLocaleOf(hanFamily));
    if (!hanFamily.isEmpty() && QFontDatabase::families().contains(hanFamily))
        QVERIFY(drawsHanLike(form.font(), hanFamily));
}

QTEST_MAIN(StandardTextsTest)
#include "test_standard_texts.moc"
