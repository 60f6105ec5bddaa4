// The window names a settings file it could not read: repaired ones with where the old file
// went, others left as they are, before the start's reads fail as they always did.
#include "RecordedWindowFixture.h"

#include <QStringEncoder>
#include <QtTest>

// Starts the window once per row of a data table, each row giving the bytes of the settings file
// found at start, and checks what the user is told, the runner's interval and the file left on
// disk. The rows come from start_data(), which Qt Test runs before start(). A file that gets
// replaced or converted gives one plain message and no error box; an unreadable one gives both and
// keeps its bytes.
class TestSettingsNotice : public QObject {
    Q_OBJECT
private slots:
    void start_data() {
        // An empty value can't mean "no file", because an empty file is a case of its own.
        QTest::addColumn<QByteArray>("file"); // "none": no file at all
        QTest::addColumn<QString>("notice");  // the start of the plain message, "" for none
        QTest::addColumn<QString>("error");   // the error box, "" for none
        QTest::addColumn<int>("interval");    // the runner's interval after the start
        QTest::newRow("no file") << QByteArray("none") << QString() << QString() << 500;
        QTest::newRow("empty") << QByteArray()
                               << "The settings file <path> was empty or damaged and has been "
                                  "replaced by the first-run settings.\nThe old file is kept as "
                                  "<path>.broken-"
                               << QString() << 500;
        QTest::newRow("zero bytes")
            << QByteArray(300, '\0') << "The settings file <path> was empty or damaged" << QString()
            << 500;
        // The byte order mark goes out with the first text encoded, so the row's bytes begin with
        // FF FE.
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        // The interval shows that the values survive the conversion: 0xfa is 250, while the other
        // rows end at 500.
        QTest::newRow("UTF-16 export")
            << QByteArray(utf16(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                u"[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\r\n"
                                u"\"Port\"=dword:00000000\r\n\"Baud\"=dword:00002580\r\n"
                                u"\"Language\"=\"chs\"\r\n\"CommandEditable\"=dword:00000000\r\n"
                                u"\"CommandLoopRun\"=dword:00000001\r\n"
                                u"\"CommandInterval\"=dword:000000fa\r\n"))
            << "The settings file <path> was saved in UTF-16 and has been converted; its "
               "settings are kept.\nThe old file is kept as <path>.broken-"
            << QString() << 250;
        QTest::newRow("garbage") << QByteArray("not a settings file\n")
                                 << "The settings file <path> cannot be read. It is left as it "
                                    "is, and settings are not saved until it is repaired or "
                                    "removed."
                                 << "Failed to get data for 'CommandEditable'" << 500;
    }
    void start() {
        QFETCH(QByteArray, file);
        QFETCH(QString, notice);
        QFETCH(QString, error);
        QFETCH(int, interval);
        RecordedWindowFixture fx;
        if (file != "none") {
            QDir().mkpath(QFileInfo(fx.registryFile()).path());
            // Leaving this block closes the file and flushes it, so the bytes are on disk before
            // fx.start().
            QFile out(fx.registryFile());
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(file), file.size());
        }
        // The path is known only once the fixture exists, so the rows carry a placeholder.
        notice.replace(QStringLiteral("<path>"), fx.registryFile());
        TMainForm &form = fx.start();

        QStringList plain, errors;
        for (const RecordedMessage &m : fx.messages)
            (m.kind == MessageKind::Plain ? plain : errors) << m.text;
        // A failed comparison returns from the test, so first() below is never called on an empty
        // list.
        QCOMPARE(plain.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QVERIFY2(plain.first().startsWith(notice), qPrintable(plain.first()));
        QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList(error));
        QCOMPARE(form.MainTimer->Interval(), interval);
        if (error.isEmpty()) {
            // This plain byte text can't match UTF-16, which has a zero byte after each of these
            // characters, so the export must have been rewritten.
            QVERIFY(fx.registryBytes().contains("\"CommandInterval\"=dword:"));
        } else {
            QCOMPARE(fx.registryBytes(), file);
        }
    }
};

QTEST_MAIN(TestSettingsNotice)
#include "test_settings_notice.moc"
