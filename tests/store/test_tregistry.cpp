// TRegistry's value rules and error messages, over settings files written by hand.
#include "FileStamp.h"
#include "RegFileBackend.h"
#include "StoreFixture.h"
#include "TRegistry.h"

#include <QTemporaryDir>
#include <QtTest>
#include <climits>

using namespace StoreFixture;

namespace {

// These tests run TRegistry over a settings file in a temporary folder and judge it by three
// things: the value read, the error text and the bytes left in the file. The read tests take a
// hand-written value line per row, open the key on it and compare the result, with errorOf()
// turning a failure into its message and success into an empty text. The later tests write, create
// keys and batch changes, then compare the whole file with the expected text. A second registry on
// the same path is used wherever a test must see what was saved rather than what the first one
// holds.
const QString Key = QStringLiteral("Software\\Tarvik\\ORVN");

} // namespace

// Qt Test runs the private slots as tests, and a slot with a partner ending in _data runs once for
// each row that partner adds.
class TestTRegistry : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // init() makes only the outer folder, so neither the file nor its Tarvik folder exists until a
    // test or the registry writes it.
    QString filePath() const { return m_dir->filePath(QStringLiteral("Tarvik/ORVN.reg")); }

    // Each call gives a separate registry with its own backend on the same path and no key open,
    // so two of them can stand for two running copies of the program.
    std::unique_ptr<TRegistry> registry() const {
        return std::make_unique<TRegistry>(std::make_unique<RegFileBackend>(filePath()));
    }

    // A registry with the key opened on a file holding these value lines.
    std::unique_ptr<TRegistry> openedOn(const QByteArray &valueLines) const {
        // keyFile() puts the lines into the key's section, so a test passes just the values; an
        // empty argument gives a key without values.
        if (!writeFile(filePath(), keyFile(valueLines)))
            return nullptr;
        std::unique_ptr<TRegistry> reg = registry();
        // Creation is refused here, so lines that spoil the file give a null result instead of a
        // fresh empty key. Callers must check the pointer before use.
        return reg->OpenKey(Key, false) ? std::move(reg) : nullptr;
    }

private slots:
    // Runs before every test function and every data row, so no row sees a file left by another;
    // replacing the pointer deletes the previous folder.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // The rows fix the order of two checks. Data longer than 4 bytes gives "Failed to get data"
    // whatever its type, and only data that fits is then checked for type, giving "Invalid data
    // type" if it is not a dword.
    void readInteger_data() {
        QTest::addColumn<QByteArray>("valueLine");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("error");
        const QString failed = QStringLiteral("Failed to get data for 'V'");
        const QString invalid = QStringLiteral("Invalid data type for 'V'");
        QTest::newRow("dword") << QByteArray("\"V\"=dword:000001f4") << 500 << QString();
        QTest::newRow("zero") << QByteArray("\"V\"=dword:00000000") << 0 << QString();
        // The 32 bits are read as signed: ffffff9c is 2^32 - 100, which comes back as -100.
        QTest::newRow("negative") << QByteArray("\"V\"=dword:ffffff9c") << -100 << QString();
        QTest::newRow("most negative")
            << QByteArray("\"V\"=dword:80000000") << INT_MIN << QString();
        QTest::newRow("largest") << QByteArray("\"V\"=dword:7fffffff") << INT_MAX << QString();
        // A dword with fewer than 4 bytes is accepted, with the missing high bytes taken as zero:
        // f4,01 is 0x01f4 = 500.
        QTest::newRow("dword of 2 bytes") << QByteArray("\"V\"=hex(4):f4,01") << 500 << QString();
        // Value names match without regard to case: the file has "v" and the test asks for "V".
        // 0x2580 is 9600.
        QTest::newRow("name in other case")
            << QByteArray("\"v\"=dword:00002580") << 9600 << QString();
        QTest::newRow("missing") << QByteArray("\"Other\"=dword:00000001") << 0 << failed;
        // The stored text includes its zero byte, so "500" takes 4 bytes, fits, and fails on its
        // type; "1000" in the next row takes 5 and fails on its size.
        QTest::newRow("text 500, 4 bytes") << QByteArray("\"V\"=\"500\"") << 0 << invalid;
        QTest::newRow("text 1000, 5 bytes") << QByteArray("\"V\"=\"1000\"") << 0 << failed;
        QTest::newRow("empty text") << QByteArray("\"V\"=\"\"") << 0 << invalid;
        // Size counts UTF-8 bytes, not characters: one character of 3 bytes plus the zero makes 4,
        // while two characters make 7 in the next row.
        QTest::newRow("utf-8 text, 4 bytes")
            << QByteArray("\"V\"=\"\xe4\xb8\xad\"") << 0 << invalid;
        QTest::newRow("utf-8 text, 7 bytes")
            << QByteArray("\"V\"=\"\xe4\xb8\xad\xe6\x96\x87\"") << 0 << failed;
        QTest::newRow("binary, 4 bytes") << QByteArray("\"V\"=hex:f4,01,00,00") << 0 << invalid;
        // The bytes would spell 500 in big-endian order, but type 5 is a type of its own and is
        // refused, not converted.
        QTest::newRow("big-endian dword") << QByteArray("\"V\"=hex(5):00,00,01,f4") << 0 << invalid;
        QTest::newRow("none, no data") << QByteArray("\"V\"=hex(0):") << 0 << invalid;
        QTest::newRow("dword of 5 bytes")
            << QByteArray("\"V\"=hex(4):f4,01,00,00,00") << 0 << failed;
        QTest::newRow("qword") << QByteArray("\"V\"=hex(b):f4,01,00,00,00,00,00,00") << 0 << failed;
    }
    void readInteger() {
        QFETCH(QByteArray, valueLine);
        QFETCH(int, expected);
        QFETCH(QString, error);
        auto reg = openedOn(valueLine);
        QVERIFY(reg);
        int32_t value = 0;
        // One comparison covers both outcomes, since an empty error column demands that the read
        // succeeds.
        QCOMPARE(errorOf([&] { value = reg->ReadInteger(QStringLiteral("V")); }), error);
        // In failing rows the expected column is only a filler, so it is not compared.
        if (error.isEmpty())
            QCOMPARE(value, expected);
    }

    // Any set bit makes the value true. Row 7 would catch a comparison with 1, and 0x01000000
    // would catch a cut to the low byte, which is zero there. Size and type errors follow
    // ReadInteger's: the text "1" is 2 bytes, fits, and fails on its type.
    void readBool_data() {
        QTest::addColumn<QByteArray>("valueLine");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("0") << QByteArray("\"V\"=dword:00000000") << false << QString();
        QTest::newRow("1") << QByteArray("\"V\"=dword:00000001") << true << QString();
        QTest::newRow("7") << QByteArray("\"V\"=dword:00000007") << true << QString();
        QTest::newRow("-1") << QByteArray("\"V\"=dword:ffffffff") << true << QString();
        QTest::newRow("high byte only") << QByteArray("\"V\"=dword:01000000") << true << QString();
        QTest::newRow("text 1") << QByteArray("\"V\"=\"1\"") << false
                                << "Invalid data type for 'V'";
        // No value lines at all: the key exists and opens, but holds nothing.
        QTest::newRow("missing") << QByteArray() << false << "Failed to get data for 'V'";
    }
    void readBool() {
        QFETCH(QByteArray, valueLine);
        QFETCH(bool, expected);
        QFETCH(QString, error);
        auto reg = openedOn(valueLine);
        QVERIFY(reg);
        bool value = false;
        QCOMPARE(errorOf([&] { value = reg->ReadBool(QStringLiteral("V")); }), error);
        if (error.isEmpty())
            QCOMPARE(value, expected);
    }

    // Text differs from numbers in that a missing value is no error and reads as empty. Data of a
    // non-text type is an error only if it has at least one byte, as the pairs of binary and none
    // rows show.
    void readString_data() {
        QTest::addColumn<QByteArray>("valueLine");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Invalid data type for 'V'");
        QTest::newRow("text") << QByteArray("\"V\"=\"chs\"") << "chs" << QString();
        QTest::newRow("not a language code")
            << QByteArray("\"V\"=\"klingon\"") << "klingon" << QString();
        QTest::newRow("empty text") << QByteArray("\"V\"=\"\"") << "" << QString();
        // In the file the text stands as a\\b\"c; each backslash pair and the escaped quote shrink
        // to one character, giving a\b"c.
        QTest::newRow("escapes") << QByteArray("\"V\"=\"a\\\\b\\\"c\"") << "a\\b\"c" << QString();
        QTest::newRow("utf-8") << QByteArray("\"V\"=\"\xe7\xb9\x81\xe9\xab\x94\"")
                               << QString::fromUtf8("\xe7\xb9\x81\xe9\xab\x94") << QString();
        // Type 2 is read as plain text: the bytes spell %HOME% and no variable is put in its
        // place.
        QTest::newRow("expandable, unexpanded")
            << QByteArray("\"V\"=hex(2):25,48,4f,4d,45,25,00") << "%HOME%" << QString();
        // Reading stops at the first zero byte, so 61,00,62,00 gives "a" and the "b" is dropped;
        // without a zero, as in the next row, all the data counts.
        QTest::newRow("up to the first zero")
            << QByteArray("\"V\"=hex(1):61,00,62,00") << "a" << QString();
        QTest::newRow("no terminating zero")
            << QByteArray("\"V\"=hex(1):61,62") << "ab" << QString();
        QTest::newRow("missing") << QByteArray("\"Other\"=\"x\"") << "" << QString();
        QTest::newRow("binary without data") << QByteArray("\"V\"=hex:") << "" << QString();
        QTest::newRow("none without data") << QByteArray("\"V\"=hex(0):") << "" << QString();
        QTest::newRow("dword") << QByteArray("\"V\"=dword:00000001") << "" << invalid;
        QTest::newRow("binary") << QByteArray("\"V\"=hex:63,68,73,00") << "" << invalid;
        // A multi-string is not accepted as text, even when it holds a single string.
        QTest::newRow("multi-string") << QByteArray("\"V\"=hex(7):61,00,00") << "" << invalid;
        QTest::newRow("none with data") << QByteArray("\"V\"=hex(0):00") << "" << invalid;
    }
    void readString() {
        QFETCH(QByteArray, valueLine);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        auto reg = openedOn(valueLine);
        QVERIFY(reg);
        QString value;
        QCOMPARE(errorOf([&] { value = reg->ReadString(QStringLiteral("V")); }), error);
        // Compared in failing rows too: the error leaves the call before the assignment, so the
        // value must still be empty.
        QCOMPARE(value, expected);
    }

    // Values written by the store read back the same, whatever was there before.
    void writeThenRead() {
        // Both values start with the wrong type, so the writes must replace the type as well as
        // the data.
        auto reg = openedOn("\"I\"=\"text\"\n\"S\"=dword:00000001");
        QVERIFY(reg);
        reg->WriteInteger(QStringLiteral("I"), -2);
        reg->WriteString(QStringLiteral("S"), QStringLiteral("eng"));
        reg->WriteBool(QStringLiteral("B"), true);
        // A null QString is stored as an empty text rather than refused or skipped.
        reg->WriteString(QStringLiteral("E"), QString());
        QCOMPARE(reg->ReadInteger(QStringLiteral("I")), -2);
        QCOMPARE(reg->ReadString(QStringLiteral("S")), QStringLiteral("eng"));
        // A bool is stored as the integer 1 or 0, so ReadInteger can read it.
        QCOMPARE(reg->ReadInteger(QStringLiteral("B")), 1);
        QCOMPARE(reg->ReadString(QStringLiteral("E")), QString());
        // An empty text still has its zero byte: it is data, not an integer.
        QCOMPARE(errorOf([&] { reg->ReadInteger(QStringLiteral("E")); }),
                 QStringLiteral("Invalid data type for 'E'"));
    }

    // With no key open every read of a number and every write fails; text reads as empty.
    void noKeyOpen_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("never opened") << "never";
        QTest::newRow("open of an absent key") << "absent";
        QTest::newRow("closed") << "closed";
    }
    void noKeyOpen() {
        QFETCH(QString, how);
        // The file does hold Port and Language, so the failures below come from having no open key
        // and not from absent values.
        QVERIFY(writeFile(filePath(), keyFile("\"Port\"=dword:00000001\n\"Language\"=\"eng\"")));
        auto reg = registry();
        if (how == u"absent") {
            QVERIFY(reg->OpenKey(Key, true));
            // A failed open must also let go of the key opened just before; if that stayed open,
            // Port would read as 1 below.
            QVERIFY(!reg->OpenKey(QStringLiteral("Software\\Tarvik\\Other"), false));
        } else if (how == u"closed") {
            QVERIFY(reg->OpenKey(Key, false));
            reg->CloseKey();
        }
        // Taken after the opens, so the comparison at the end covers just the refused reads and
        // writes.
        const QByteArray before = readFile(filePath());
        QCOMPARE(reg->ReadString(QStringLiteral("Language")), QString());
        QCOMPARE(errorOf([&] { reg->ReadBool(QStringLiteral("CommandEditable")); }),
                 QStringLiteral("Failed to get data for 'CommandEditable'"));
        QCOMPARE(errorOf([&] { reg->ReadInteger(QStringLiteral("Port")); }),
                 QStringLiteral("Failed to get data for 'Port'"));
        QCOMPARE(errorOf([&] { reg->WriteInteger(QStringLiteral("Port"), 0); }),
                 QStringLiteral("Failed to set data for 'Port'"));
        QCOMPARE(errorOf([&] { reg->WriteBool(QStringLiteral("CommandLoopRun"), true); }),
                 QStringLiteral("Failed to set data for 'CommandLoopRun'"));
        QCOMPARE(errorOf([&] { reg->WriteString(QStringLiteral("Language"), "chs"); }),
                 QStringLiteral("Failed to set data for 'Language'"));
        QCOMPARE(readFile(filePath()), before);
    }

    // A value name is put into the message as it is, "%" signs included.
    void messageKeepsName() {
        auto reg = registry();
        // The expected text would come out changed if the name were ever used as part of a format
        // string.
        QCOMPARE(errorOf([&] { reg->ReadInteger(QStringLiteral("100%s %d")); }),
                 QStringLiteral("Failed to get data for '100%s %d'"));
    }

    // Keys match without regard to case, and a leading backslash is ignored. The parent counts as
    // existing because a key lies below it, but ORV does not match ORVN: names are compared as
    // whole path parts.
    void keyExistsAndOpen_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("exists");
        QTest::newRow("the key") << Key << true;
        QTest::newRow("other case") << "software\\TARVIK\\orvn" << true;
        QTest::newRow("leading backslash") << "\\Software\\Tarvik\\ORVN" << true;
        QTest::newRow("parent") << "Software\\Tarvik" << true;
        QTest::newRow("child") << "Software\\Tarvik\\ORVN\\Sub" << false;
        QTest::newRow("name prefix only") << "Software\\Tarvik\\ORV" << false;
        QTest::newRow("other key") << "Software\\Other" << false;
    }
    void keyExistsAndOpen() {
        QFETCH(QString, key);
        QFETCH(bool, exists);
        QVERIFY(writeFile(filePath(), keyFile("\"Port\"=dword:00000003")));
        const QByteArray before = readFile(filePath());
        auto reg = registry();
        // KeyExists and an open without creation must agree on every row, and neither may touch
        // the file.
        QCOMPARE(reg->KeyExists(key), exists);
        QCOMPARE(reg->OpenKey(key, false), exists);
        QCOMPARE(readFile(filePath()), before);
    }

    // Opening with creation allowed makes the key lasting at once, before any value.
    void openCreatesKey() {
        auto reg = registry();
        QVERIFY(!reg->KeyExists(Key));
        // Neither the lookup nor the refused open may leave an empty file behind, which the next
        // check confirms.
        QVERIFY(!reg->OpenKey(Key, false));
        QVERIFY(!QFile::exists(filePath()));
        QVERIFY(reg->OpenKey(Key, true));
        // The file holds just the header and the key's empty section, so the key survives even if
        // no value is ever written.
        QCOMPARE(readFile(filePath()), header + keySection + "\n");
        QVERIFY(registry()->KeyExists(Key));
    }

    // A subkey of the program's key is created, found and read beside it; the program's key
    // keeps its values.
    void subkey() {
        auto reg = openedOn("\"Port\"=dword:00000003");
        QVERIFY(reg);
        QVERIFY(!reg->KeyExists(channelsKey()));
        QVERIFY(!reg->OpenKey(channelsKey(), false));
        QVERIFY(reg->OpenKey(channelsKey(), true));
        // Opening the subkey made it the current key, so Min0 goes into its section and not beside
        // Port. 700 is stored as 0x2bc.
        reg->WriteInteger(QStringLiteral("Min0"), 700);
        QCOMPARE(readFile(filePath()),
                 keyFile("\"Port\"=dword:00000003\n\n[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\"
                         "Channels]\n\"Min0\"=dword:000002bc\n"));
        auto again = registry();
        QVERIFY(again->KeyExists(channelsKey()));
        QVERIFY(again->OpenKey(channelsKey(), false));
        QCOMPARE(again->ReadInteger(QStringLiteral("Min0")), 700);
        // Values are not looked up in the parent key: Port exists one level up, yet the read
        // fails.
        QCOMPARE(errorOf([&] { again->ReadInteger(QStringLiteral("Port")); }),
                 QStringLiteral("Failed to get data for 'Port'"));
        QVERIFY(again->OpenKey(Key, false));
        QCOMPARE(again->ReadInteger(QStringLiteral("Port")), 3);
    }

    // A batch touches the file only at its commit, once: until then the file keeps its bytes
    // and its place on the disk, while reads see the held values. The commit writes them in
    // the order they were made, keys created in the batch included.
    void batchWritesOnceAtCommit() {
        auto reg = openedOn("\"Port\"=dword:00000003");
        QVERIFY(reg);
        const QByteArray before = readFile(filePath());
        // The stamp shows a rewrite that equal bytes alone would hide, such as the same content
        // saved again.
        const std::optional<FileStamp> stamp = FileStamp::ofPath(filePath());
        QVERIFY(stamp);
        RegistryBatch batch(*reg);
        reg->WriteInteger(QStringLiteral("Port"), 4);
        // The file still says 3 here; 4 comes from the values held by the batch.
        QCOMPARE(reg->ReadInteger(QStringLiteral("Port")), 4);
        QVERIFY(reg->OpenKey(channelsKey(), true));
        QVERIFY(reg->KeyExists(channelsKey()));
        writeChannels(*reg);
        verifyChannels(*reg);
        QCOMPARE(readFile(filePath()), before);
        QVERIFY(FileStamp::ofPath(filePath()) == stamp);
        // A registry of its own reads only the file, where the new key must not appear before the
        // commit.
        QVERIFY(!registry()->KeyExists(channelsKey()));

        batch.commit();
        QByteArray expected = keyFile("\"Port\"=dword:00000004\n\n"
                                      "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]");
        // Each channel gives four lines in the order Name, Min, Max, Home, with numbers as 8 hex
        // digits. For n = 0 they are 600 = 00000258, 2400 = 00000960 and 1500 = 000005dc.
        for (int n = 0; n < 16; ++n) {
            const QByteArray number = QByteArray::number(n);
            expected += "\"Name" + number + "\"=\"joint " + number + "\"\n";
            expected += "\"Min" + number +
                        "\"=dword:" + QByteArray::number(600 + n, 16).rightJustified(8, '0') + "\n";
            expected += "\"Max" + number +
                        "\"=dword:" + QByteArray::number(2400 - n, 16).rightJustified(8, '0') +
                        "\n";
            expected += "\"Home" + number +
                        "\"=dword:" + QByteArray::number(1500 + n, 16).rightJustified(8, '0') +
                        "\n";
        }
        expected += "\"HomeOnConnect\"=dword:00000001\n\n";
        QCOMPARE(readFile(filePath()), expected);
        // The commit must leave no helper file next to the settings file.
        QCOMPARE(entries(QFileInfo(filePath()).path()), QStringList(QStringLiteral("ORVN.reg")));
        auto again = registry();
        verifyChannels(*again);
        QVERIFY(again->OpenKey(Key, false));
        QCOMPARE(again->ReadInteger(QStringLiteral("Port")), 4);
    }

    // A batch that ends without its commit writes nothing and leaves nothing behind: the file
    // and what the registry reads are as before it.
    void batchDropped_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("error");
        QTest::newRow("destroyed without commit") << "destroyed" << QString();
        QTest::newRow("a write refused inside")
            << "refused" << QStringLiteral("Failed to set data for 'a\nb'");
        // The message names Port, the first value written in the outer batch, and not Min0, which
        // the inner one wrote.
        QTest::newRow("an inner batch left without commit")
            << "inner" << QStringLiteral("Failed to set data for 'Port'");
    }
    void batchDropped() {
        QFETCH(QString, ending);
        QFETCH(QString, error);
        auto reg = openedOn("\"Port\"=dword:00000003");
        QVERIFY(reg);
        const QByteArray before = readFile(filePath());
        // The batch lives inside the lambda, so it has ended by the time the checks below run,
        // whether by an error or by leaving the scope.
        const QString message = errorOf([&] {
            RegistryBatch batch(*reg);
            reg->WriteInteger(QStringLiteral("Port"), 4);
            QVERIFY(reg->OpenKey(channelsKey(), true));
            writeChannels(*reg);
            if (ending == u"refused")
                reg->WriteInteger(QStringLiteral("a\nb"), 1);
            if (ending == u"inner") {
                // Its scope closes without a commit, which makes the outer commit below fail as a
                // whole.
                RegistryBatch inner(*reg);
                reg->WriteInteger(QStringLiteral("Min0"), 1);
            }
            if (ending != u"destroyed")
                batch.commit();
        });
        QCOMPARE(message, error);
        QCOMPARE(readFile(filePath()), before);
        QVERIFY(!reg->KeyExists(channelsKey()));
        // The batch had moved on to the Channels key, which is gone now, so the program's key must
        // be opened again.
        QVERIFY(reg->OpenKey(Key, false));
        QCOMPARE(reg->ReadInteger(QStringLiteral("Port")), 3);
        // The registry is usable as before: the next write is saved at once.
        reg->WriteInteger(QStringLiteral("Port"), 5);
        QCOMPARE(readFile(filePath()), keyFile("\"Port\"=dword:00000005\n"));
    }

    // The commit lays the batch over the file as it is then, so values another running copy
    // saved meanwhile are kept; a committed inner batch joins the outer one.
    void batchKeepsValuesSavedMeanwhile() {
        auto reg = openedOn("\"Port\"=dword:00000003");
        QVERIFY(reg);
        RegistryBatch batch(*reg);
        QVERIFY(reg->OpenKey(channelsKey(), true));
        {
            RegistryBatch inner(*reg);
            writeChannels(*reg, 10);
            // Committing the inner batch only hands its values to the outer one; the lookup below
            // shows that the file still lacks the key.
            inner.commit();
        }
        QVERIFY(!registry()->KeyExists(channelsKey()));
        auto other = registry();
        QVERIFY(other->OpenKey(Key, false));
        // This registry has no batch, so Baud reaches the file at once, after the first registry
        // read it and before it commits.
        other->WriteInteger(QStringLiteral("Baud"), 9600);
        batch.commit();
        auto again = registry();
        verifyChannels(*again, 10);
        QVERIFY(again->OpenKey(Key, false));
        QCOMPARE(again->ReadInteger(QStringLiteral("Port")), 3);
        // Baud would be lost if the commit wrote back the file's content as it was when the batch
        // began.
        QCOMPARE(again->ReadInteger(QStringLiteral("Baud")), 9600);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTRegistry)
#include "test_tregistry.moc"
