// Writes pictures of the Options dialog and the About window, translated with the shipped
// language table, into the folder named by ORVN_SCREENSHOTS (skipped when it is not set).
#include "About.h"
#include "DialogFixture.h"
#include "Option.h"

#include <QDir>
#include <QTest>

class DialogScreenshots : public QObject {
    Q_OBJECT

private slots:
    void writePictures_data();
    void writePictures();
};

void DialogScreenshots::writePictures_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("eng") << "eng";
    QTest::newRow("chs") << "chs";
}

void DialogScreenshots::writePictures() {
    QFETCH(QString, language);
    const QString folder = qEnvironmentVariable("ORVN_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("ORVN_SCREENSHOTS names no folder");
    QVERIFY(QDir().mkpath(folder));

    DialogFixture f;
    QFile table(QStringLiteral(ORVN_LANGUAGE_TABLE));
    QVERIFY(table.open(QIODevice::ReadOnly));
    f.writeTable(table.readAll());
    f.writeSettings(language, false, true, 500);
    TMainForm &form = f.start();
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

QTEST_MAIN(DialogScreenshots)
#include "test_dialog_screenshots.moc"
