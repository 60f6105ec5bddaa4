// Strict integer conversion and the "%s" substitution of table texts.
#include "Exception.h"
#include "FileFilter.h"
#include "StrToInt.h"

#include <QtTest>

// Table-driven checks of three free functions: StrToInt(), substituteArg() and qtNameFilters(). Qt
// Test pairs each slot with the one of the same name plus "_data" and runs it once per row, so the
// column names and types given there must match the QFETCH lines.
class TestVclCore : public QObject {
    Q_OBJECT
private slots:
    void strToIntAccepts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "500" << 500;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-20" << -20;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("leading blanks") << "  250" << 250;
        QTest::newRow("leading zeros") << "0009600" << 9600;
        QTest::newRow("max") << "2147483647" << 2147483647;
        // The literal needs LL because 2147483648 does not fit an int before the minus is applied;
        // the cast then gives the lowest int.
        QTest::newRow("min") << "-2147483648" << int(-2147483648LL);
        // Both hexadecimal prefixes are covered, with digits in either case: 1F4 is 256 + 240 + 4
        // = 500.
        QTest::newRow("hex dollar") << "$1F4" << 500;
        QTest::newRow("hex 0x") << "0x1f4" << 500;
    }
    void strToIntAccepts() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(StrToInt(text), value);
    }
    void strToIntRejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "abc";
        QTest::newRow("fraction") << "2.5";
        QTest::newRow("trailing text") << "500ms";
        // Blanks are accepted in front of a number but not behind it.
        QTest::newRow("trailing blank") << "500 ";
        QTest::newRow("sign only") << "-";
        // One above the largest int, and in the next row one below the smallest: the conversion
        // must report overflow, not wrap around.
        QTest::newRow("too large") << "2147483648";
        QTest::newRow("too small") << "-2147483649";
        QTest::newRow("huge") << "99999999999999999999";
        QTest::newRow("hex without digits") << "$";
    }
    void strToIntRejects() {
        QFETCH(QString, text);
        try {
            StrToInt(text);
            // Reached only when StrToInt() returns normally. QFAIL records the failure and leaves
            // the slot, it does not throw.
            QFAIL("no error raised");
        } catch (const EConvertError &e) {
            // The message must quote the input unchanged, so "500 " keeps its blank between the
            // quotes.
            QCOMPARE(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
    void substitution_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("result");
        QTest::newRow("one") << "Cannot open port COM%s."
                             << "3"
                             << "Cannot open port COM3.";
        // A doubled percent sign becomes a single one, while %s in the same text is still
        // replaced.
        QTest::newRow("percent") << "100%% %s"
                                 << "7"
                                 << "100% 7";
        QTest::newRow("no placeholder") << "failed"
                                        << "3"
                                        << "failed";
        QTest::newRow("printf tokens stay") << "%d %n %x %s"
                                            << "1"
                                            << "%d %n %x 1";
        // Only %s is a placeholder. This row would fail if the text were passed to QString::arg(),
        // which would fill %1.
        QTest::newRow("qt tokens stay") << "%1 %s"
                                        << "9"
                                        << "%1 9";
        // One argument fills every %s, so "%s/%s" with 2 gives "2/2".
        QTest::newRow("two") << "%s/%s"
                             << "2"
                             << "2/2";
        QTest::newRow("trailing percent") << "x%"
                                          << "2"
                                          << "x%";
        QTest::newRow("empty") << ""
                               << "5"
                               << "";
    }
    void substitution() {
        QFETCH(QString, format);
        QFETCH(QString, arg);
        QFETCH(QString, result);
        QCOMPARE(substituteArg(format, arg), result);
    }
    void nameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("nameFilters");
        // The filter alternates descriptions and patterns between bars, and each pair becomes one
        // Qt filter. "*.*" has to turn into "*", which also matches names without a dot.
        QTest::newRow("sequence files")
            << "Tarvik Servo File|*.tvk|All Files|*.*"
            << QStringList{"Tarvik Servo File (*.tvk)", "All Files (*)"};
        QTest::newRow("several patterns")
            << "Texts|*.txt;*.log" << QStringList{"Texts (*.txt *.log)"};
        QTest::newRow("description without patterns is dropped")
            << "Servo|*.tvk|Other" << QStringList{"Servo (*.tvk)"};
        QTest::newRow("empty") << "" << QStringList();
    }
    void nameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, nameFilters);
        QCOMPARE(qtNameFilters(filter), nameFilters);
    }
};

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestVclCore)
#include "test_vcl_core.moc"
