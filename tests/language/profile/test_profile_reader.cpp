// The private-profile reader: lookup rules, value cutting, encodings, and the table's path.
#include "ProfileText.h"
#include "TIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Feeds hand-made tables, byte by byte, to TIniFile and compares what it finds, then checks the
// UTF-8 test and the two functions that work out the table's path. Most tests are a pair: a _data
// function lists the cases and the function of the same name runs once for each. Tables are
// written as new files in one temporary folder, which must be valid before any test runs. Lookups
// pass this default, which no table contains, so a result equal to it means that nothing was
// found.
const QString fallback = QStringLiteral("<default>");

} // namespace

class TestProfileReader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Gives each fixture its own name, table1.ini, table2.ini and so on, so no row reads a file
    // left by another.
    int m_fileCount = 0;

    // Writes `bytes` to a new file in the temporary folder and returns its path.
    QString writeTable(const QByteArray &bytes) {
        const QString path = m_dir.filePath(QStringLiteral("table%1.ini").arg(++m_fileCount));
        QFile file(path);
        // qFatal ends the whole run, since a result from a half-written fixture would mean
        // nothing.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        // The QFile is destroyed on return, which flushes and closes it, so the reader finds the
        // whole table on disk.
        return path;
    }

    // The order of the values must match the four columns added at the top of lookup_data.
    static void addLookup(const char *name, const QByteArray &table, const QString &section,
                          const QString &key, const QString &expected) {
        QTest::newRow(name) << table << section << key << expected;
    }

private slots:
    // Runs once before the other tests, and Qt Test runs none of them if it fails.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void lookup_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString chs = QStringLiteral("chs");
        const QString eng = QStringLiteral("eng");
        const QString k = QStringLiteral("K");

        // names
        addLookup("exact", "[chs]\nLabelPort=Port:\n", chs, "LabelPort", "Port:");
        addLookup("section in other case", "[CHS]\nK=x\n", chs, k, "x");
        addLookup("key in other case", "[chs]\nlabelport=x\n", chs, "LabelPort", "x");
        addLookup("asked in upper case", "[eng]\nLabelPort=x\n", "ENG", "LABELPORT", "x");
        // The file holds U+00E9 and the question is for its capital, U+00C9. Only ASCII letters
        // match in either case, so the default comes back.
        addLookup("non-ASCII letters keep their case", "[chs]\n\xC3\xA9=x\n", chs,
                  QStringLiteral("\u00C9"), fallback);
        addLookup("message key", "[eng]\n$ProtCom=Port: COM\n", eng, "$ProtCom", "Port: COM");
        addLookup("blanks around the key", "[chs]\n \t K \t=x\n", chs, k, "x");
        addLookup("indented section and key", "  [chs]\n  K=x\n", chs, k, "x");
        addLookup("text after the bracket", "[chs] ; texts\nK=x\n", chs, k, "x");

        // values: blanks and quotation marks
        addLookup("blanks around the value", "[chs]\nK=  \t Port:  \t\n", chs, k, "Port:");
        addLookup("inner blanks kept", "[chs]\nK=Open  file\n", chs, k, "Open  file");
        addLookup("double quotes", "[chs]\nK=\"Hello\"\n", chs, k, "Hello");
        addLookup("single quotes", "[chs]\nK='Hello'\n", chs, k, "Hello");
        addLookup("blanks inside quotes kept", "[chs]\nK=\" a \"\n", chs, k, " a ");
        addLookup("blanks outside quotes", "[chs]\nK=  'a'  \n", chs, k, "a");
        addLookup("only one pair removed", "[chs]\nK=\"\"a\"\"\n", chs, k, "\"a\"");
        // Only the first and last characters are compared. They are the same quotation mark, so
        // they go, and the two inner marks stay.
        addLookup("outer pair of two quoted words", "[chs]\nK=\"a\" \"b\"\n", chs, k, "a\" \"b");
        addLookup("unbalanced leading quote", "[chs]\nK=\"a\n", chs, k, "\"a");
        addLookup("unbalanced trailing quote", "[chs]\nK=a'\n", chs, k, "a'");
        addLookup("mixed quotes kept", "[chs]\nK=\"a'\n", chs, k, "\"a'");
        // The one mark is both first and last character, so a pair needs a length of at least two.
        addLookup("lone quote kept", "[chs]\nK=\"\n", chs, k, "\"");
        addLookup("empty quotes", "[chs]\nK=\"\"\n", chs, k, "");
        addLookup("equals sign in value", "[chs]\nK=a=b\n", chs, k, "a=b");
        addLookup("semicolon in value", "[chs]\nK=a;b\n", chs, k, "a;b");
        addLookup("percent and comma kept", "[chs]\nK=COM%s,%d\n", chs, k, "COM%s,%d");

        // empty value versus missing key, section or name
        addLookup("empty value", "[chs]\nK=\n", chs, k, "");
        addLookup("blank value", "[chs]\nK=  \t\n", chs, k, "");
        addLookup("missing key", "[chs]\nJ=x\n", chs, k, fallback);
        addLookup("key of another section", "[eng]\nK=x\n[chs]\nJ=y\n", chs, k, fallback);
        addLookup("missing section", "[chs]\nK=x\n", eng, k, fallback);
        // An empty section or key name finds nothing, even though the table has a line that would
        // match it literally.
        addLookup("empty section name", "[]\nK=x\n", "", k, fallback);
        addLookup("empty key name", "[chs]\n=x\n", chs, "", fallback);
        addLookup("key before any section", "K=x\n[chs]\nJ=y\n", chs, k, fallback);
        addLookup("line without equals sign", "[chs]\nK\n", chs, k, fallback);
        addLookup("empty file", "", chs, k, fallback);

        // comments
        addLookup("comment line", "[chs]\n;K=x\n", chs, k, fallback);
        addLookup("indented comment line", "[chs]\n  ;K=x\nK=y\n", chs, k, "y");
        // The commented header opens no section, so the key below it belongs to none.
        addLookup("commented section", ";[chs]\nK=x\n", chs, k, fallback);

        // duplicates: the first section of a name and the first key in it win
        addLookup("first key wins", "[chs]\nK=1\nk=2\n", chs, k, "1");
        addLookup("first section wins", "[chs]\nK=1\n[CHS]\nK=2\n", chs, k, "1");
        // The search ends with the first [chs] section. It has no K, so the default comes back
        // although a later [chs] has one.
        addLookup("later section of the same name not read", "[chs]\nJ=1\n[eng]\nK=e\n[chs]\nK=2\n",
                  chs, k, fallback);

        // line ends and byte order mark
        addLookup("LF", "[eng]\nJ=1\nK=x\nL=2\n", eng, k, "x");
        addLookup("CR LF", "[eng]\r\nJ=1\r\nK=x\r\nL=2\r\n", eng, k, "x");
        // A lone CR ends a line too; otherwise this table would be one single line.
        addLookup("CR", "[eng]\rJ=1\rK=x\rL=2\r", eng, k, "x");
        addLookup("mixed line ends", "[eng]\r\nJ=1\rK=x\nL=2", eng, k, "x");
        addLookup("blank lines", "\r\n\r\n[eng]\n\n\r\rK=x\n", eng, k, "x");
        addLookup("no line end at the end", "[eng]\nK=x", eng, k, "x");
        // The three mark bytes must go before the first line is read, or "[eng]" would not stand
        // at its start.
        addLookup("UTF-8 BOM", "\xEF\xBB\xBF[eng]\nK=x\n", eng, k, "x");
        addLookup("UTF-8 BOM and Chinese", "\xEF\xBB\xBF[chs]\nK=\xE8\xBF\x9E\xE6\x8E\xA5\n", chs,
                  k, QStringLiteral("连接"));

        // encodings
        addLookup("UTF-8 Chinese", "[chs]\nButtonComOpen=连接\n", chs, "ButtonComOpen",
                  QStringLiteral("连接"));
        // Outside the 16-bit range, so the QString holds it as two units, a surrogate pair.
        addLookup("UTF-8 four-byte character", "[chs]\nK=\xF0\xA0\x80\x80!\n", chs, k,
                  QStringLiteral("\U00020000!"));
        // The byte C1 cannot occur in UTF-8, so the file is read as GB18030.
        addLookup("GB18030 Chinese", "[chs]\nButtonComOpen=\xC1\xAC\xBD\xD3\n", chs,
                  "ButtonComOpen", QStringLiteral("连接"));
        // The second and fourth bytes of such a character are ASCII digits, here 0x30 and 0x36,
        // and must not be read as characters of their own.
        addLookup("GB18030 four-byte characters", "[chs]\nK=\x81\x30\x84\x36 \x95\x32\x82\x36\n",
                  chs, k, QStringLiteral("\u00A5 \U00020000"));
        // The bytes of K alone are good UTF-8, but those of A are not. The encoding is chosen once
        // for the file, not line by line.
        addLookup("one invalid byte makes the whole file GB18030",
                  "[chs]\nA=\xC1\xAC\xBD\xD3\nK=\xE8\xBF\x9E\n", chs, "A", QStringLiteral("连接"));
        // ED A0 A1 has the shape of UTF-8 but encodes the surrogate U+D821, which UTF-8 forbids.
        // The four bytes are then two GB18030 pairs, ED A0 and A1 A1.
        addLookup("encoded surrogate is not UTF-8", "[chs]\nK=\xED\xA0\xA1\xA1\n", chs, k,
                  QStringLiteral("\u980E\u3000"));
        addLookup("GB18030 section name", "[\xD6\xD0]\nK=x\n", QStringLiteral("中"), k, "x");
        // The trail byte 5D is also the code of the closing bracket. A search for that byte would
        // end the name after C1, in the middle of the character.
        addLookup("GB18030 section name ending in a bracket byte", "[\xC1\x5D]\nK=x\n",
                  QStringLiteral("\u7F83"), k, "x");
        // The key in the file is C1 61 and the one asked for is C1 41. Folding case byte by byte
        // would turn one into the other and match two different characters.
        addLookup("GB18030 trail bytes are not letters", "[chs]\n\xC1\x61=x\n", chs,
                  QStringLiteral("\u7F59"), fallback);
    }

    void lookup() {
        QFETCH(QByteArray, table);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const TIniFile ini(writeTable(table));
        QCOMPARE(ini.ReadString(section, key, fallback), expected);
    }

    // Values are cut at 2047 bytes of the file, never inside a character.
    void longValue_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        // The longest value that comes back whole, for text of one byte per character.
        const QString x(2047, u'x');
        QTest::newRow("3000 bytes") << QByteArray(3000, 'x') << x;
        QTest::newRow("2047 bytes") << QByteArray(2047, 'x') << x;
        QTest::newRow("2048 bytes") << QByteArray(2048, 'x') << x;
        QTest::newRow("2046 bytes") << QByteArray(2046, 'x') << QString(2046, u'x');
        // The raw value has 2049 bytes. Cutting first would lose the closing mark and leave the
        // opening one in the result.
        QTest::newRow("quotes removed before the cut") << "\"" + QByteArray(2047, 'x') + "\"" << x;
        QTest::newRow("blanks removed before the cut")
            << "   " + QByteArray(2047, 'x') + "   " << x;
        // 682 characters take 2046 bytes. The one byte left cannot hold a part of the next, so it
        // stays unused.
        QTest::newRow("UTF-8 three-byte characters")
            << QByteArray("连").repeated(1000) << QStringLiteral("连").repeated(682);
        // 2044 and 3 make exactly 2047, so the first character fits whole and the second is
        // dropped.
        QTest::newRow("UTF-8 character ending at the limit")
            << QByteArray(2044, 'x') + QByteArray("连连")
            << QString(2044, u'x') + QStringLiteral("连");
        // 1023 pairs take 2046 bytes, and a cut at 2047 would split the next pair.
        QTest::newRow("GB18030 pairs")
            << QByteArray("\xC1\xAC").repeated(1500) << QStringLiteral("连").repeated(1023);
        // The single byte in front shifts the pairs, so 1 + 1023 * 2 fills the limit exactly.
        QTest::newRow("GB18030 pairs after one ASCII byte")
            << "a" + QByteArray("\xC1\xAC").repeated(1500)
            << "a" + QStringLiteral("连").repeated(1023);
        // 511 characters take 2044 bytes and one more would need 2048. The limit counts bytes of
        // the file, not of the decoded text.
        QTest::newRow("GB18030 four-byte characters")
            << QByteArray("\x81\x30\x84\x36").repeated(600)
            << QStringLiteral("\u00A5").repeated(511);
    }

    void longValue() {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        // Another key follows, so the long value is ended by a line end and not by the end of the
        // file.
        const TIniFile ini(writeTable("[chs]\r\nK=" + value + "\r\nJ=1\r\n"));
        QCOMPARE(ini.ReadString(QStringLiteral("chs"), QStringLiteral("K"), fallback), expected);
    }

    void missingFile() {
        const QString path = m_dir.filePath(QStringLiteral("absent.ini"));
        const TIniFile ini(path);
        QCOMPARE(ini.FileName(), path);
        QCOMPARE(ini.ReadString(QStringLiteral("chs"), QStringLiteral("K"), fallback), fallback);
        // A lookup must not create the file it fails to find.
        QVERIFY(!QFile::exists(path));
        // A folder cannot be read as a table, and the lookup answers with the default just as for
        // an absent file.
        const TIniFile folder(m_dir.path());
        QCOMPARE(folder.ReadString(QStringLiteral("chs"), QStringLiteral("K"), fallback), fallback);
    }

    // Nothing is cached: each lookup sees the file as it is at that moment.
    void fileReadAtEveryLookup() {
        const QString path = writeTable("[chs]\nK=old\n");
        // This one object serves all three lookups below, so a text kept from an earlier one would
        // show.
        const TIniFile ini(path);
        QCOMPARE(ini.ReadString(QStringLiteral("chs"), QStringLiteral("K"), fallback), "old");

        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[chs]\nK=new\n");
        // Closing flushes the new text to disk, and the next lookup reads the file from there.
        file.close();
        QCOMPARE(ini.ReadString(QStringLiteral("chs"), QStringLiteral("K"), fallback), "new");

        QVERIFY(QFile::remove(path));
        // With the file gone the answer is the default again, not the "new" read a moment ago.
        QCOMPARE(ini.ReadString(QStringLiteral("chs"), QStringLiteral("K"), fallback), fallback);
    }

    void utf8Validity_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ASCII") << QByteArray("[chs]\nK=x\n") << true;
        QTest::newRow("two, three and four bytes")
            << QByteArray("\xC3\xA9\xE8\xBF\x9E\xF0\x9F\x98\x80") << true;
        QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("GB18030 pair") << QByteArray("\xC1\xAC\xBD\xD3") << false;
        // C0 AF spells U+002F, the slash, in two bytes where one is enough. The next two rows
        // spell the same character in three and four bytes.
        QTest::newRow("overlong two bytes") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false;
        QTest::newRow("overlong four bytes") << QByteArray("\xF0\x80\x80\xAF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        // These bytes work out to U+110000, one past the highest code point accepted above.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        // E8 announces three bytes, but the data ends after two.
        QTest::newRow("cut at the end") << QByteArray("x\xE8\xBF") << false;
        QTest::newRow("lone continuation byte") << QByteArray("x\x80y") << false;
        QTest::newRow("lead byte before ASCII") << QByteArray("\xE8x\x9E") << false;
    }

    void utf8Validity() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(ProfileText::isValidUtf8(bytes), valid);
    }

    // GB18030 is not among the fixed encodings of QStringConverter, so whether the decoder exists
    // depends on the Qt in use. If it is absent, this failure explains those of the GB18030 rows.
    void gb18030Available() { QVERIFY(QStringDecoder("GB18030").isValid()); }

    void tablePath_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("table");
        QTest::newRow("extension") << "app.exe"
                                   << "app.ini";
        // Only the part after the last dot is replaced.
        QTest::newRow("two dots") << "my.app.exe"
                                  << "my.app.ini";
        QTest::newRow("in a folder") << "C:/Tools/app.exe"
                                     << "C:/Tools/app.ini";
        QTest::newRow("no extension") << "/opt/orvn16"
                                      << "/opt/orvn16.ini";
        // The dot belongs to the folder, so the extension is added to the file name. Cutting at
        // the last dot of the whole path would give "/a.ini".
        QTest::newRow("dot in a folder name") << "/a.b/prog"
                                              << "/a.b/prog.ini";
        QTest::newRow("relative, no extension") << "orvn16"
                                                << "orvn16.ini";
        // A trailing dot counts as an empty extension, so the result has one dot, not two.
        QTest::newRow("trailing dot") << "/opt/prog."
                                      << "/opt/prog.ini";
        // The leading dot counts as the start of an extension, so nothing of the name is left
        // before it.
        QTest::newRow("name starting with a dot") << "/opt/.prog"
                                                  << "/opt/.ini";
    }

    void tablePath() {
        QFETCH(QString, executable);
        QFETCH(QString, table);
        QCOMPARE(languageTablePath(executable), table);
    }

    // An installed program keeps its table in the data folder under the same file name.
    void dataFolderTablePath_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QString>("table");
        // The data folder is taken relative to the program's folder: /usr/bin with ../share/orvn16
        // gives /usr/share/orvn16, with the ".." resolved in the result.
        QTest::newRow("installed") << "/usr/bin/orvn16"
                                   << "../share/orvn16"
                                   << "/usr/share/orvn16/orvn16.ini";
        // The same relative folder stays under the scratch root, because the path is worked out
        // from where the program lies.
        QTest::newRow("scratch root") << "/tmp/root/usr/bin/orvn16"
                                      << "../share/orvn16"
                                      << "/tmp/root/usr/share/orvn16/orvn16.ini";
        QTest::newRow("extension replaced") << "/opt/orvn/bin/my.app.exe"
                                            << "../share/orvn16"
                                            << "/opt/orvn/share/orvn16/my.app.ini";
        // An absolute data folder is used as it is, and only the file name comes from the program.
        QTest::newRow("absolute folder") << "/opt/orvn/bin/orvn16"
                                         << "/usr/share/orvn16"
                                         << "/usr/share/orvn16/orvn16.ini";
        QTest::newRow("dot in a folder name") << "/opt/a.b/bin/prog"
                                              << "../share/orvn16"
                                              << "/opt/a.b/share/orvn16/prog.ini";
    }

    void dataFolderTablePath() {
        QFETCH(QString, executable);
        QFETCH(QString, dataFolder);
        QFETCH(QString, table);
        // The leading colons are needed: inside the class the plain name means this test function,
        // which hides the free function and takes no arguments.
        QCOMPARE(::dataFolderTablePath(executable, dataFolder), table);
    }
};

QTEST_GUILESS_MAIN(TestProfileReader)
#include "test_profile_reader.moc"
