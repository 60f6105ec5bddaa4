// The settings file: how each value is written and read back, what is accepted when read,
// and that a file the store cannot use, or a place it cannot write, is never spoilt.
#include "RegFile.h"
#include "RegFileBackend.h"
#include "Settings.h"
#include "StoreFixture.h"
#include "TRegistry.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace StoreFixture;

namespace {

// The path carries no root key. The store puts it under HKEY_CURRENT_USER in the file, so it must
// stay in step with keySection in the fixture, which spells out the whole section line.
const QString Key = QStringLiteral("Software\\Tarvik\\ORVN");

// Names in file order, taken from the first section. Bytes that do not parse, or hold no section,
// give an empty list, so the caller's comparison fails instead of dereferencing an empty optional.
QStringList valueNames(const QByteArray &fileBytes) {
    QStringList names;
    const std::optional<RegFileDocument> document = parseRegFile(fileBytes);
    if (document && !document->sections.isEmpty()) {
        for (const RegFileValue &entry : document->sections.first().values)
            names << entry.name;
    }
    return names;
}

} // namespace

// Tests the backend at two levels: directly through RegistryKey, where a failure is a false or
// null result, and through TRegistry, where it becomes an exception or a default. The tests
// compare whole file bytes, so order, blank lines and letter case all count.
class TestRegFileBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Nothing creates this folder in init(), so a test that starts by opening a key for writing
    // also checks that the store makes the folder itself.
    QString folder() const { return m_dir->filePath(QStringLiteral("Tarvik")); }
    QString filePath() const { return folder() + QStringLiteral("/ORVN.reg"); }

    // The backend is a temporary that is gone once this returns, so the key must keep working
    // without it. Every call starts from a new backend, and nothing remembered by an earlier one
    // can hide what the file really holds.
    std::unique_ptr<RegistryKey> openKey(bool canCreate = true) const {
        return RegFileBackend(filePath()).openKey(Key, canCreate);
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees a
    // file left by another. Assigning the new folder destroys the previous QTemporaryDir, which
    // removes its contents.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Each kind of value has its written form, and reads back with the same type and bytes
    // from a fresh backend, keeping its place between the values around it.
    void roundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("line");
        // The size is given because the data may hold zeros, at which a plain QByteArray(text)
        // would stop. It may also count the literal's own closing zero: "chs" with 4 gives 63 68
        // 73 00.
        auto bytes = [](const char *text, int size) { return QByteArray(text, size); };
        // The data is little-endian while the written digits are in reading order: f4 01 00 00 is
        // 0x000001f4, or 500.
        QTest::newRow("dword") << "V" << 4u << bytes("\xf4\x01\0\0", 4)
                               << QByteArray("\"V\"=dword:000001f4");
        // The 32 bits are written unsigned: -100 is 0xffffff9c, with no minus sign in the file.
        QTest::newRow("negative dword")
            << "V" << 4u << bytes("\x9c\xff\xff\xff", 4) << QByteArray("\"V\"=dword:ffffff9c");
        // The closing zero is part of the data but is not written; the quoted form implies it, and
        // reading must add it again.
        QTest::newRow("text") << "V" << 1u << bytes("chs", 4) << QByteArray("\"V\"=\"chs\"");
        QTest::newRow("empty text") << "V" << 1u << bytes("", 1) << QByteArray("\"V\"=\"\"");
        // The text ends in a backslash. Unless doubled, it would escape the closing quote and
        // leave the text unterminated.
        QTest::newRow("text escapes")
            << "V" << 1u << bytes("a\"b\\c\\", 7) << QByteArray("\"V\"=\"a\\\"b\\\\c\\\\\"");
        QTest::newRow("name escapes") << "q\"n\\m" << 4u << bytes("\x01\0\0\0", 4)
                                      << QByteArray("\"q\\\"n\\\\m\"=dword:00000001");
        // The value with the empty name is written as a bare @, without quotes.
        QTest::newRow("default value") << "" << 1u << bytes("x", 2) << QByteArray("@=\"x\"");
        QTest::newRow("utf-8 text") << "V" << 1u << bytes("\xe4\xb8\xad\xe6\x96\x87", 7)
                                    << QByteArray("\"V\"=\"\xe4\xb8\xad\xe6\x96\x87\"");
        // A byte order mark is dropped at the start of the file, but inside a text it is data and
        // must survive: three bytes, then x and the zero make 5.
        QTest::newRow("text starting with a BOM")
            << "V" << 1u << bytes("\xef\xbb\xbfx", 5) << QByteArray("\"V\"=\"\xef\xbb\xbfx\"");
        // A raw line break would cut the value line in two, so such text falls back to hex with
        // its type number, 1, in brackets.
        QTest::newRow("text with a line break")
            << "V" << 1u << bytes("a\nb", 4) << QByteArray("\"V\"=hex(1):61,0a,62,00");
        QTest::newRow("text with a zero inside")
            << "V" << 1u << bytes("a\0b", 4) << QByteArray("\"V\"=hex(1):61,00,62,00");
        // Quoted text would gain a closing zero when read, turning 2 bytes into 3. Hex keeps the
        // exact length.
        QTest::newRow("text without zero")
            << "V" << 1u << bytes("ab", 2) << QByteArray("\"V\"=hex(1):61,62");
        // Text of no bytes differs from empty text, which has one zero byte, so the two need
        // different written forms.
        QTest::newRow("text without data")
            << "V" << 1u << QByteArray() << QByteArray("\"V\"=hex(1):");
        // The file itself must be valid UTF-8 to be readable, so a stray ff byte can stand in it
        // only as hex digits.
        QTest::newRow("text not utf-8")
            << "V" << 1u << bytes("\xff", 2) << QByteArray("\"V\"=hex(1):ff,00");
        // Type 2 takes the hex form even when its text would fit between quotes.
        QTest::newRow("expandable text")
            << "V" << 2u << bytes("%HOME%", 7) << QByteArray("\"V\"=hex(2):25,48,4f,4d,45,25,00");
        QTest::newRow("binary") << "V" << 3u << bytes("\0\xff", 2) << QByteArray("\"V\"=hex:00,ff");
        QTest::newRow("empty binary") << "V" << 3u << QByteArray() << QByteArray("\"V\"=hex:");
        // Each string ends in a zero and one more ends the list; the fifth byte is the literal's
        // own closing zero.
        QTest::newRow("multi-text")
            << "V" << 7u << bytes("a\0b\0", 5) << QByteArray("\"V\"=hex(7):61,00,62,00,00");
        // The type number in the brackets is hexadecimal, so type 11 is written as b.
        QTest::newRow("qword") << "V" << 11u << bytes("\x01\0\0\0\0\0\0\0", 8)
                               << QByteArray("\"V\"=hex(b):01,00,00,00,00,00,00,00");
        QTest::newRow("none") << "V" << 0u << QByteArray() << QByteArray("\"V\"=hex(0):");
        // The dword: form stands for exactly 4 bytes. Any other length has to go out as hex(4), or
        // the 2 bytes would come back as 4.
        QTest::newRow("dword of 2 bytes")
            << "V" << 4u << bytes("\x01\x02", 2) << QByteArray("\"V\"=hex(4):01,02");
        // A type number with no name of its own is carried through unchanged, not refused or
        // replaced.
        QTest::newRow("unusual type")
            << "V" << 0x12345u << bytes("\xaa", 1) << QByteArray("\"V\"=hex(12345):aa");
        // Forty bytes are enough to need a second line. The first takes 23 of them: 8 characters
        // for the name and hex:, 23 times 3 for the items with their commas, and the backslash, 78
        // in all. The other 17 follow after two blanks.
        QByteArray blob;
        for (int i = 0; i < 40; ++i)
            blob.append(char(i));
        QTest::newRow("long binary wraps")
            << "V" << 3u << blob
            << QByteArray("\"V\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,"
                          "13,14,15,16,\\\n"
                          "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27");
    }
    void roundTrip() {
        QFETCH(QString, name);
        QFETCH(uint, type);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, line);
        const RegValue value{RegType(type), data};
        // Neighbours on both sides show that the value under test neither swallows the next line
        // nor moves when it is written.
        const RegValue first{RegType::Dword, QByteArray(4, '\x01')};
        const RegValue last{RegType::Sz, QByteArray("z", 2)};
        {
            // The inner scope closes this key before the file is checked, so the later reads
            // depend on what was saved and not on the key's memory.
            auto key = openKey();
            QVERIFY(key);
            QVERIFY(key->setValue(QStringLiteral("First"), first));
            QVERIFY(key->setValue(name, value));
            QVERIFY(key->setValue(QStringLiteral("Last"), last));
        }
        QCOMPARE(readFile(filePath()),
                 keyFile("\"First\"=dword:01010101\n" + line + "\n\"Last\"=\"z\"\n"));
        // Opening without permission to create proves that the key is found in the file.
        auto reopened = openKey(false);
        QVERIFY(reopened);
        QCOMPARE(reopened->queryValue(QStringLiteral("First")), first);
        QCOMPARE(reopened->queryValue(name), value);
        QCOMPARE(reopened->queryValue(QStringLiteral("Last")), last);
        // Reading values by name says nothing about their order, so the parsed names are compared
        // as a list too.
        QCOMPARE(valueNames(readFile(filePath())),
                 QStringList({QStringLiteral("First"), name, QStringLiteral("Last")}));
    }

    // Forms an export or a hand edit may have, besides the ones the store writes.
    void readsOtherForms_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("data");
        const QByteArray dword500("\xf4\x01\0\0", 4);
        // The carriage return must not end up in the value: the text is still x and its zero.
        QTest::newRow("CR LF line ends")
            << QByteArray("Windows Registry Editor Version 5.00\r\n\r\n"
                          "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\r\n\"V\"=\"x\"\r\n\r\n")
            << 1u << QByteArray("x", 2);
        QTest::newRow("byte order mark")
            << "\xef\xbb\xbf" + keyFile("\"V\"=dword:000001f4") << 4u << dword500;
        // Comments and blank lines may stand even before the header, so the header need not be the
        // first line of the file.
        QTest::newRow("comments and blank lines")
            << QByteArray("; settings\n\nWindows Registry Editor Version 5.00\n; key\n\n" +
                          keySection + "\n; value\n\"V\"=dword:000001f4\n")
            << 4u << dword500;
        QTest::newRow("indented, trailing blanks")
            << keyFile("  \"V\"=dword:000001f4  \t") << 4u << dword500;
        QTest::newRow("upper case") << keyFile("\"V\"=DWORD:000001F4") << 4u << dword500;
        // Fewer than eight digits are filled up with zeros on the left: 1f4 reads as 0x000001f4.
        // More than eight make the file unusable.
        QTest::newRow("short dword digits") << keyFile("\"V\"=dword:1f4") << 4u << dword500;
        // The indent of a continued line does not matter; the three lines join to 61,62,00.
        QTest::newRow("continued hex")
            << keyFile("\"V\"=hex(2):61,\\\n    62,\\\n  00") << 2u << QByteArray("ab", 3);
        // An item may have one digit and blanks around it, so " 1 " is the byte 01.
        QTest::newRow("blanks in hex")
            << keyFile("\"V\"=hex: 1 , ff") << 3u << QByteArray("\x01\xff");
        // Value names are compared without regard to case and the later line wins, type included:
        // the text a gives way to the dword 500.
        QTest::newRow("value given twice")
            << keyFile("\"V\"=\"a\"\n\"v\"=dword:000001f4") << 4u << dword500;
        // Sections naming the same key are joined, again whatever their case, so V is found
        // although the first section holds A alone.
        QTest::newRow("key given twice, other case")
            << keyFile("\"A\"=\"a\"") + "[hkey_current_user\\software\\tarvik\\orvn]\n"
                                        "\"V\"=dword:000001f4\n"
            << 4u << dword500;
    }
    void readsOtherForms() {
        QFETCH(QByteArray, file);
        QFETCH(uint, type);
        QFETCH(QByteArray, data);
        QVERIFY(writeFile(filePath(), file));
        auto key = openKey(false);
        QVERIFY(key);
        QCOMPARE(key->queryValue(QStringLiteral("V")), RegValue({RegType(type), data}));
    }

    // A file the store cannot read is left as it is: the key exists but cannot be opened,
    // so the reads and writes of a start fail as with no key open.
    void unusableFileIsKept_data() {
        QTest::addColumn<QByteArray>("file");
        // An existing file of no bytes is not the same as no file: it counts as unreadable and is
        // not filled with first-run values.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no header") << keySection + "\"Port\"=dword:00000000\n";
        QTest::newRow("other header") << "REGEDIT4\n\n" + keySection;
        // The file has its header and its key, but a value line needs a section above it to belong
        // to.
        QTest::newRow("value before any key") << header + "\"Port\"=dword:00000000\n" + keySection;
        QTest::newRow("unknown escape") << keyFile("\"Language\"=\"c\\hs\"");
        QTest::newRow("unterminated text") << keyFile("\"Language\"=\"chs");
        QTest::newRow("text after the quote") << keyFile("\"Language\"=\"chs\" x");
        QTest::newRow("name not quoted") << keyFile("Port=dword:00000000");
        QTest::newRow("no equals sign") << keyFile("\"Port\" dword:00000000");
        // Nine digits are refused for their number, even though the value, zero, would fit.
        QTest::newRow("dword of 9 digits") << keyFile("\"Port\"=dword:000000000");
        QTest::newRow("dword not hex") << keyFile("\"Port\"=dword:0000000g");
        QTest::newRow("dword without digits") << keyFile("\"Port\"=dword:");
        QTest::newRow("hex item of 3 digits") << keyFile("\"Port\"=hex:100");
        // An item left out between commas is an error, whereas a list with no items at all is
        // valid empty data.
        QTest::newRow("hex item missing") << keyFile("\"Port\"=hex:01,,02");
        QTest::newRow("hex type not hex") << keyFile("\"Port\"=hex(z):00");
        QTest::newRow("unknown kind") << keyFile("\"Port\"=qword:1");
        // The file ends right after the backslash, so the line that should continue the value
        // never comes.
        QTest::newRow("continued past the end") << header + keySection + "\"Port\"=hex:01,\\";
        // Deletion lines are instructions to an importer, not stored state. The store cannot keep
        // them, so the whole file is refused.
        QTest::newRow("key deletion") << header + "[-HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\n";
        QTest::newRow("value deletion") << keyFile("\"Port\"=-");
        QTest::newRow("unclosed key") << header + "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\n";
        // Both bytes are continuation bytes with no lead byte before them, which UTF-8 does not
        // allow.
        QTest::newRow("not utf-8") << keyFile("\"Language\"=\"\xb7\xb1\"");
        QTest::newRow("binary junk") << QByteArray("\0\x01\x02\xff", 4);
    }
    void unusableFileIsKept() {
        QFETCH(QByteArray, file);
        QVERIFY(writeFile(filePath(), file));
        TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
        // Reporting the key as present matters: a caller that creates the defaults when the key is
        // absent would otherwise treat this as a first run.
        QVERIFY(reg.KeyExists(Key));
        QVERIFY(!reg.OpenKey(Key, false));
        // Permission to create must not help either, since creating the key would mean replacing
        // the file.
        QVERIFY(!reg.OpenKey(Key, true));
        // With no key open, a text read gives an empty string, while number and switch reads
        // throw.
        QCOMPARE(reg.ReadString(QStringLiteral("Language")), QString());
        QCOMPARE(errorOf([&] { reg.ReadBool(QStringLiteral("CommandEditable")); }),
                 QStringLiteral("Failed to get data for 'CommandEditable'"));
        // Port is the first value written, so its name in the message shows that the sequence
        // stopped at once.
        QCOMPARE(errorOf([&] { writeFirstRunValues(reg); }),
                 QStringLiteral("Failed to set data for 'Port'"));
        QCOMPARE(readFile(filePath()), file);
        // The listing includes hidden entries, so a leftover lock or temporary file would show up
        // here.
        QCOMPARE(entries(folder()), QStringList(QStringLiteral("ORVN.reg")));
    }

    // A folder where the file should be cannot be read either; it is not touched.
    void folderInPlaceOfFile() {
        QVERIFY(QDir().mkpath(filePath()));
        RegFileBackend backend(filePath());
        // As with an unreadable file, whatever occupies the path makes the key count as existing,
        // which keeps a caller from taking this for a first run.
        QVERIFY(backend.keyExists(Key));
        QVERIFY(!backend.openKey(Key, true));
        QVERIFY(QFileInfo(filePath()).isDir());
    }

    // The folder cannot be made (a regular file stands in its path, which stops root too).
    void folderCannotBeCreated() {
        const QString blocker = m_dir->filePath(QStringLiteral("file"));
        QVERIFY(writeFile(blocker, "x"));
        TRegistry reg(std::make_unique<RegFileBackend>(blocker + "/sub/Tarvik/ORVN.reg"));
        // Here no file can exist at the path, so the key is reported absent, unlike the unreadable
        // file. The failure shows up when the key is to be created.
        QVERIFY(!reg.KeyExists(Key));
        QVERIFY(!reg.OpenKey(Key, true));
        QCOMPARE(errorOf([&] { writeFirstRunValues(reg); }),
                 QStringLiteral("Failed to set data for 'Port'"));
        QCOMPARE(readFile(blocker), QByteArray("x"));
    }

    // A write that cannot be saved after the key was opened leaves the earlier value in
    // place, in the file and in what the open key reads.
    void failedSaveIsNotKept() {
        TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
        QVERIFY(reg.OpenKey(Key, true));
        reg.WriteInteger(QStringLiteral("Port"), 1);
        // Removing the folder takes the saved file with it, and the regular file put in its place
        // keeps the folder from being made again, so both writes below must fail.
        QVERIFY(QDir(folder()).removeRecursively());
        QVERIFY(writeFile(folder(), "x"));
        QCOMPARE(errorOf([&] { reg.WriteInteger(QStringLiteral("Port"), 5); }),
                 QStringLiteral("Failed to set data for 'Port'"));
        QCOMPARE(errorOf([&] { reg.WriteString(QStringLiteral("New"), "v"); }),
                 QStringLiteral("Failed to set data for 'New'"));
        // The open key must not take on 5 when saving it failed, or the program would show a
        // setting that is not stored.
        QCOMPARE(reg.ReadInteger(QStringLiteral("Port")), 1);
        QCOMPARE(errorOf([&] { reg.ReadInteger(QStringLiteral("New")); }),
                 QStringLiteral("Failed to get data for 'New'"));
        QCOMPARE(readFile(folder()), QByteArray("x"));
    }

    // A file spoilt by hand while the key is open is not overwritten by the next write.
    void fileSpoiltWhileOpen() {
        auto key = openKey();
        QVERIFY(key);
        QVERIFY(writeFile(filePath(), "half an edit"));
        // The value itself is valid, so the refusal can come only from the file. The key therefore
        // has to look at the file again on each write instead of saving the copy it read when
        // opened.
        QVERIFY(!key->setValue(QStringLiteral("Port"), {RegType::Dword, QByteArray(4, '\0')}));
        QCOMPARE(readFile(filePath()), QByteArray("half an edit"));
    }

    // A write does not lose values another instance saved since this one opened the key.
    void keepsValuesOfAnotherInstance() {
        // Both keys are opened before either writes, so the second has not seen A. Its write must
        // add B to what the file holds by then; saving its own older view would drop A.
        auto first = openKey();
        auto second = openKey();
        QVERIFY(first && second);
        QVERIFY(first->setValue(QStringLiteral("A"), {RegType::Sz, QByteArray("a", 2)}));
        QVERIFY(second->setValue(QStringLiteral("B"), {RegType::Sz, QByteArray("b", 2)}));
        QCOMPARE(readFile(filePath()), keyFile("\"A\"=\"a\"\n\"B\"=\"b\"\n"));
        QCOMPARE(entries(folder()), QStringList(QStringLiteral("ORVN.reg")));
    }

    // A value written again keeps its place (and takes the new type); the file's other keys
    // and their values are kept as they were.
    void rewriteKeepsPlaceAndOtherKeys() {
        const QByteArray other = "[HKEY_CURRENT_USER\\Software\\Other]\n"
                                 "\"Blob\"=hex:01,02\n"
                                 "@=\"default\"\n";
        // The same path under another root key is a different key: its Port must stay 7 while the
        // user's Port changes.
        const QByteArray machine = "[HKEY_LOCAL_MACHINE\\Software\\Tarvik\\ORVN]\n"
                                   "\"Port\"=dword:00000007\n";
        QVERIFY(writeFile(filePath(), header + other + "\n" + keySection +
                                          "\"Port\"=dword:00000000\n\"Baud\"=dword:00002580\n"
                                          "\n" +
                                          machine));
        auto key = openKey(false);
        QVERIFY(key);
        // PORT matches the existing Port. The line keeps its place and the spelling it had in the
        // file, while its type changes from dword to text.
        QVERIFY(key->setValue(QStringLiteral("PORT"), {RegType::Sz, QByteArray("3", 2)}));
        // A new name goes after the last value of its own section, not at the end of the file.
        QVERIFY(key->setValue(QStringLiteral("Language"), {RegType::Sz, QByteArray("eng", 4)}));
        // Writing ends each section with one blank line, which is why the machine section gains
        // one it did not have.
        QCOMPARE(readFile(filePath()), header + other + "\n" + keySection +
                                           "\"Port\"=\"3\"\n\"Baud\"=dword:00002580\n"
                                           "\"Language\"=\"eng\"\n\n" +
                                           machine + "\n");
    }

    // Comment lines stay where they stood, with the value, key or line that follows them,
    // when the file is written again; a value written again keeps its comment.
    void commentsKeptOnWrite() {
        // The key appears twice with another key between, so writing has to join its two sections,
        // and each comment needs a definite place in the joined result.
        const QByteArray before = "; written by hand\n"
                                  "Windows Registry Editor Version 5.00\n"
                                  "; about the key\n"
                                  "\n" +
                                  keySection +
                                  ";   the port, 0 is AUTO\n"
                                  "\"Port\"=dword:00000000\n"
                                  "\"Baud\"=dword:00002580\n"
                                  "; before the other key\n"
                                  "[HKEY_CURRENT_USER\\Software\\Other]\n"
                                  "\"A\"=\"a\"\n"
                                  "; after a second section of the key\n" +
                                  keySection + "; the end\n";
        QVERIFY(writeFile(filePath(), before));
        auto key = openKey(false);
        QVERIFY(key);
        QVERIFY(key->setValue(QStringLiteral("Port"), {RegType::Dword, QByteArray("\3\0\0\0", 4)}));
        QVERIFY(key->setValue(QStringLiteral("Language"), {RegType::Sz, QByteArray("eng", 4)}));
        // The second section is folded into the first, so its comment ends up there, after the new
        // Language line. The comment that stood before the other key stays with that key, and the
        // last one stays at the end. Blank lines are not kept as they were: the one after "about
        // the key" now stands before it.
        QCOMPARE(readFile(filePath()), "; written by hand\n"
                                       "Windows Registry Editor Version 5.00\n"
                                       "\n"
                                       "; about the key\n" +
                                           keySection +
                                           ";   the port, 0 is AUTO\n"
                                           "\"Port\"=dword:00000003\n"
                                           "\"Baud\"=dword:00002580\n"
                                           "\"Language\"=\"eng\"\n"
                                           "; after a second section of the key\n"
                                           "\n"
                                           "; before the other key\n"
                                           "[HKEY_CURRENT_USER\\Software\\Other]\n"
                                           "\"A\"=\"a\"\n"
                                           "\n"
                                           "; the end\n");
    }

    // Names and key paths with a line break cannot stand in the file: refused, not written.
    void lineBreaksRefused() {
        RegFileBackend backend(filePath());
        // The line break is refused before anything is saved, so not even an empty settings file
        // appears.
        QVERIFY(!backend.openKey(QStringLiteral("Software\\a\nb"), true));
        QVERIFY(!QFile::exists(filePath()));
        auto key = backend.openKey(Key, true);
        QVERIFY(key);
        // Taken after the key was opened, so that whatever opening it wrote is not mistaken for an
        // effect of the refused write.
        const QByteArray before = readFile(filePath());
        // Data with a line break can be written as hex, but a name has no such form, so the write
        // has to fail.
        QVERIFY(!key->setValue(QStringLiteral("a\r\nb"), {RegType::Sz, QByteArray("x", 2)}));
        QCOMPARE(readFile(filePath()), before);
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRegFileBackend)
#include "test_regfile_backend.moc"
