// A settings file that cannot be read, as a start finds it: repaired where that loses nothing
// the user made (empty, zero bytes, a UTF-16 export of the program's key), otherwise named and
// left exactly as it is.
#include "FifoWatchdog.h"
#include "RegFileBackend.h"
#include "Settings.h"
#include "SettingsMessage.h"
#include "SettingsRepair.h"
#include "StoreFixture.h"
#include "TRegistry.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace StoreFixture;

namespace {

const QString ownSection = QStringLiteral("HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN");

// A registry editor's export: UTF-16 with a byte order mark and CR LF line ends; expandable
// text as hex(2) of UTF-16 bytes.
QByteArray utf16Export(const QString &sections, QStringConverter::Encoding encoding,
                       bool byteOrderMark = true) {
    // The header and its blank line are added here, so callers pass just the key blocks. An empty
    // argument gives a file with a header and no key, which the row without keys relies on.
    const QString text = "Windows Registry Editor Version 5.00\r\n\r\n" + sections;
    // Without the mark, nothing at the front of the file tells its encoding or byte order, so a
    // reader has to work both out from the text's own bytes.
    QStringEncoder encoder(encoding, byteOrderMark ? QStringConverter::Flag::WriteBom
                                                   : QStringConverter::Flag::Default);
    // Calling the encoder yields a lazy proxy. Building the QByteArray from it runs the
    // conversion, which has to happen while text and encoder still exist.
    return QByteArray(encoder(text));
}

// The values startWith() looks for after a conversion: Port 3, CommandInterval 0xfa = 250, and
// Path, whose hex(2) bytes spell %HOME% with a closing NUL. Those bytes stay low byte first even
// when the file around them is encoded big-endian. Channels lies below the program's own key, so
// its presence does not stop the conversion.
const QString ownExport = QStringLiteral(
    "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\r\n"
    "\"Port\"=dword:00000003\r\n\"Baud\"=dword:00002580\r\n\"Language\"=\"eng\"\r\n"
    "\"CommandEditable\"=dword:00000001\r\n\"CommandLoopRun\"=dword:00000000\r\n"
    "\"CommandInterval\"=dword:000000fa\r\n"
    "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\r\n\"Name0\"=\"\u80a9\"\r\n\r\n");

} // namespace

namespace {

// Global because a Qt message handler is a plain function and cannot carry state of its own. A
// test has to clear it before it starts to capture.
QList<QPair<QtMsgType, QString>> g_storeLog;

// While installed, this stands in for the previous handler, so messages of other categories are
// dropped rather than printed.
void captureStoreLog(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // The category may be null. Wrapping it in a QByteArray compares the characters, where a bare
    // == would compare pointers.
    if (context.category && QByteArray(context.category) == "orvn.store")
        g_storeLog << qMakePair(type, message);
}

} // namespace

class TestSettingsRepair : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Both paths are worked out from m_dir on each call, so they follow the fresh folder init()
    // makes and must not be used before it has run. The Tarvik subfolder keeps the store's files
    // apart from link targets, which lie elsewhere in the temporary folder.
    QString filePath() const { return m_dir->filePath(QStringLiteral("Tarvik/ORVN.reg")); }
    QString folder() const { return m_dir->filePath(QStringLiteral("Tarvik")); }

    // What the window's create handler does with the store, up to its first read.
    StoreCheck start(TRegistry &reg) {
        // The check has to come before the key is looked up, since it may replace or convert the
        // file, and the branch below depends on what the file holds afterwards.
        const StoreCheck check = reg.checkStore(Settings::keyPath);
        if (reg.KeyExists(Settings::keyPath)) {
            // The result is not looked at: with an unusable file the key does not open, and the
            // failure shows at the first read or write instead.
            reg.OpenKey(Settings::keyPath, false);
        } else {
            reg.OpenKey(Settings::keyPath, true);
            // First-run values are written just where the key was missing. In the other branch
            // they would overwrite the user's settings.
            writeFirstRunValues(reg);
        }
        return check;
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // another's files. The folder is made here because QFile::link() does not create missing
    // parents.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(folder()));
    }

    // Each row describes what lies at the settings path, the verdict expected from the check, and
    // the port read afterwards. A port of 0 comes from the first-run values, 2 from the good file
    // and 3 from ownExport, so the number also tells whose settings survived.
    void startWith_data() {
        QTest::addColumn<QString>("kind"); // how the settings path is made
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<StoreCheck::Outcome>("outcome");
        QTest::addColumn<int>("port"); // as read after the start; -1: the read fails
        using O = StoreCheck::Outcome;
        const QByteArray none;
        // A missing file is an ordinary first start: it gets the same first-run values as an empty
        // file, but there is nothing to repair or keep.
        QTest::newRow("no file") << "none" << none << O::Usable << 0;
        QTest::newRow("a good file")
            << "file" << keyFile("\"Port\"=dword:00000002") << O::Usable << 2;
        QTest::newRow("empty") << "file" << QByteArray() << O::Repaired << 0;
        QTest::newRow("one zero byte") << "file" << QByteArray(1, '\0') << O::Repaired << 0;
        QTest::newRow("4 KB of zero bytes") << "file" << QByteArray(4096, '\0') << O::Repaired << 0;
        QTest::newRow("UTF-16 export of the key")
            << "file" << utf16Export(ownExport, QStringConverter::Utf16LE) << O::Converted << 3;
        QTest::newRow("UTF-16 big-endian export of the key")
            << "file" << utf16Export(ownExport, QStringConverter::Utf16BE) << O::Converted << 3;
        QTest::newRow("UTF-16 export of the key, no byte order mark")
            << "file" << utf16Export(ownExport, QStringConverter::Utf16LE, false) << O::Converted
            << 3;
        QTest::newRow("UTF-16 big-endian export of the key, no byte order mark")
            << "file" << utf16Export(ownExport, QStringConverter::Utf16BE, false) << O::Converted
            << 3;
        // The program's key is complete here, but the export also holds a key that is not the
        // program's, so it is left alone rather than converted in part.
        QTest::newRow("UTF-16 export of other keys too")
            << "file"
            << utf16Export(ownExport + "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"A\"=\"b\"\r\n",
                           QStringConverter::Utf16LE)
            << O::Unusable << -1;
        QTest::newRow("UTF-16 export of a parent key")
            << "file"
            << utf16Export("[HKEY_CURRENT_USER\\Software\\Tarvik]\r\n\"A\"=\"b\"\r\n",
                           QStringConverter::Utf16LE)
            << O::Unusable << -1;
        QTest::newRow("UTF-16 export without keys")
            << "file" << utf16Export(QString(), QStringConverter::Utf16LE) << O::Unusable << -1;
        QTest::newRow("UTF-16 text, no export")
            << "file"
            << QByteArray(QStringEncoder(QStringConverter::Utf16LE,
                                         QStringConverter::Flag::WriteBom)(u"Port=3\r\n"))
            << O::Unusable << -1;
        // The length 11 is the ten bytes written out plus the literal's own terminating NUL, so
        // the garbage ends in a zero byte.
        QTest::newRow("garbage") << "file" << QByteArray("\x01\x02garbage\xff", 11) << O::Unusable
                                 << -1;
        // Unlike the files of nothing but zeros, this one still holds a readable Port line, and
        // replacing it would lose that.
        QTest::newRow("text, then zero bytes")
            << "file" << keyFile("\"Port\"=dword:00000002") + QByteArray(512, '\0') << O::Unusable
            << -1;
        QTest::newRow("a folder") << "folder" << none << O::Unusable << -1;
        QTest::newRow("a link to nothing") << "dangling" << none << O::Unusable << -1;
        // The content equals that of the "empty" row, which is repaired. The link alone changes
        // the verdict.
        QTest::newRow("a link to an empty file") << "link" << QByteArray() << O::Unusable << -1;
        // Opening it for reading would wait for a writer before the window shows.
        QTest::newRow("a FIFO") << "fifo" << none << O::Unusable << -1;
    }
    // Builds the path as the row's kind says, runs a start on it, then checks in turn the verdict,
    // what reads and writes do, what is left in the folder, the values, and a second start. The
    // kind "none" matches no branch and leaves the path empty.
    void startWith() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(StoreCheck::Outcome, outcome);
        QFETCH(int, port);
        // Outside folder(), so the target does not appear in the listings compared below. For a
        // dangling link it is not created at all.
        const QString target = m_dir->filePath(QStringLiteral("elsewhere/ORVN.reg"));
        if (kind == u"file")
            QVERIFY(writeFile(filePath(), bytes));
        else if (kind == u"folder")
            QVERIFY(QDir().mkpath(filePath() + QStringLiteral("/inside")));
        else if (kind == u"dangling")
            QVERIFY(QFile::link(target, filePath()));
        else if (kind == u"link")
            QVERIFY(writeFile(target, bytes) && QFile::link(target, filePath()));
        // Empty for the other kinds, so testing the optional further down also tells whether this
        // is the FIFO row.
        std::optional<FifoWatchdog> fifo;
        if (kind == u"fifo") {
            fifo.emplace(filePath(), std::chrono::seconds(5));
            QVERIFY(fifo->isValid());
        }
        const QStringList before = entries(folder());

        TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
        StoreCheck check;
        // errorOf() catches a registry exception from the start, so the outcome is compared first
        // and the message after it. If start() threw, check would still hold its default values.
        const QString error = errorOf([&] { check = start(reg); });
        QCOMPARE(check.outcome, outcome);
        QCOMPARE(check.location, filePath());
        if (fifo) {
            QVERIFY2(!fifo->fired(), "the store blocked on a FIFO");
            QVERIFY2(check.reason.contains(QLatin1String("not a regular file")),
                     qPrintable(check.reason));
        }

        // An unusable file's key exists but cannot be opened: nothing is written, and the
        // start's reads fail as the registry's do.
        QCOMPARE(error, QString());
        if (port < 0) {
            QCOMPARE(errorOf([&] { reg.ReadInteger(Settings::Port); }),
                     QStringLiteral("Failed to get data for 'Port'"));
            // A write has to fail as well as a read: one that went through would put new settings
            // over a file the user may still want to mend.
            QCOMPARE(errorOf([&] { reg.WriteInteger(Settings::Port, 1); }),
                     QStringLiteral("Failed to set data for 'Port'"));
        } else {
            QCOMPARE(reg.ReadInteger(Settings::Port), port);
        }

        // Listed after the read and write attempts above, so anything a refused write left in the
        // folder would show up too.
        const QStringList after = entries(folder());
        switch (outcome) {
        case StoreCheck::Outcome::Usable:
            QVERIFY(check.keptAs.isEmpty());
            break;
        case StoreCheck::Outcome::Unusable:
            // Exactly as it was: the same entries, the same bytes, links still links.
            QCOMPARE(after, before);
            QVERIFY(check.keptAs.isEmpty());
            if (kind == u"file")
                QCOMPARE(readFile(filePath()), bytes);
            // The listing gives names without types, and without QDir::System it omits broken
            // links, so the kind of entry is checked separately here and in the next line.
            QCOMPARE(QFileInfo(filePath()).isSymLink(), kind == u"dangling" || kind == u"link");
            QCOMPARE(QFileInfo(filePath()).isDir(), kind == u"folder");
            // Of the unusable kinds, just "link" has a target, which must keep its bytes. For the
            // others the target's absence is enough.
            QVERIFY(!QFileInfo::exists(target) || readFile(target) == bytes);
            break;
        case StoreCheck::Outcome::Repaired:
        case StoreCheck::Outcome::Converted:
            QCOMPARE(QFileInfo(check.keptAs).path(), folder());
            QVERIFY2(QFileInfo(check.keptAs).fileName().startsWith("ORVN.reg.broken-"),
                     qPrintable(check.keptAs));
            QCOMPARE(readFile(check.keptAs), bytes);
            // The listing is sorted by name, so ORVN.reg comes before the longer name that begins
            // with it. A lock or temporary file left behind would make a third entry and fail the
            // comparison.
            QCOMPARE(after,
                     QStringList({QStringLiteral("ORVN.reg"), QFileInfo(check.keptAs).fileName()}));
            break;
        }

        if (outcome == StoreCheck::Outcome::Repaired) {
            QCOMPARE(reg.ReadString(Settings::Language), QStringLiteral("chs"));
            QCOMPARE(reg.ReadInteger(Settings::CommandInterval), 500);
        }
        if (outcome == StoreCheck::Outcome::Converted) {
            // The user's values, text converted to this store's form, a subkey kept.
            QCOMPARE(reg.ReadString(Settings::Language), QStringLiteral("eng"));
            QCOMPARE(reg.ReadBool(Settings::CommandEditable), true);
            QCOMPARE(reg.ReadBool(Settings::CommandLoopRun), false);
            QCOMPARE(reg.ReadInteger(Settings::CommandInterval), 250);
            QCOMPARE(reg.ReadString(QStringLiteral("Path")), QStringLiteral("%HOME%"));
            // From here on reg reads from Channels, so the values of the program's own key have to
            // be read before this line.
            QVERIFY(reg.OpenKey(channelsKey(), false));
            QCOMPARE(reg.ReadString(QStringLiteral("Name0")), QStringLiteral("\u80a9"));
            // The raw bytes must now parse as the store's own format, which shows that the
            // conversion reached the disk and not just the values in memory.
            QVERIFY(parseRegFile(readFile(filePath())));
        }

        // A second start finds nothing more to tell and changes nothing.
        if (outcome != StoreCheck::Outcome::Unusable) {
            const QByteArray saved = readFile(filePath());
            // A second registry with its own backend has to read the file again, so it judges what
            // was saved and not what reg still remembers.
            TRegistry again(std::make_unique<RegFileBackend>(filePath()));
            QCOMPARE(start(again).outcome, StoreCheck::Outcome::Usable);
            QCOMPARE(readFile(filePath()), saved);
            QCOMPARE(entries(folder()), after);
        }
    }

    // A repair never takes the name of an earlier one.
    void secondRepairKeepsTheFirst() {
        QStringList kept;
        for (int i = 0; i < 2; ++i) {
            // One zero byte the first time and two the second, so the kept files can be told apart
            // by length and a mix-up or an overwrite would show.
            QVERIFY(writeFile(filePath(), QByteArray(i + 1, '\0')));
            TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
            kept << reg.checkStore(Settings::keyPath).keptAs;
        }
        QCOMPARE(kept.size(), 2);
        QVERIFY(kept[0] != kept[1]);
        QCOMPARE(readFile(kept[0]), QByteArray(1, '\0'));
        QCOMPARE(readFile(kept[1]), QByteArray(2, '\0'));
    }

    // The user is told the file's path (and where the old one went), in the table's words
    // when it has them; a path with "%s" in it is put in as it is.
    void message_data() {
        QTest::addColumn<StoreCheck::Outcome>("outcome");
        QTest::addColumn<bool>("table");
        QTest::addColumn<QString>("expected");
        using O = StoreCheck::Outcome;
        QTest::newRow("fine") << O::Usable << false << QString();
        QTest::newRow("unusable")
            << O::Unusable << false
            << "The settings file /c/100%s/ORVN.reg cannot be read. It is left as it is, and "
               "settings are not saved until it is repaired or removed.";
        QTest::newRow("repaired")
            << O::Repaired << false
            << "The settings file /c/100%s/ORVN.reg was empty or damaged and has been replaced "
               "by the first-run settings.\nThe old file is kept as /c/100%s/old.";
        QTest::newRow("converted")
            << O::Converted << false
            << "The settings file /c/100%s/ORVN.reg was saved in UTF-16 and has been converted; "
               "its settings are kept.\nThe old file is kept as /c/100%s/old.";
        QTest::newRow("unusable, from the table")
            << O::Unusable << true << "[$SettingsUnusable] /c/100%s/ORVN.reg 100%";
        QTest::newRow("repaired, from the table")
            << O::Repaired << true
            << "[$SettingsRepaired] /c/100%s/ORVN.reg 100%\n[$SettingsKeptAs] /c/100%s/old 100%";
    }
    // No file is needed: the check is filled in by hand. keptAs is set for every outcome, so the
    // unusable rows also prove that their message does not mention a kept file.
    void message() {
        QFETCH(StoreCheck::Outcome, outcome);
        QFETCH(bool, table);
        QFETCH(QString, expected);
        StoreCheck check;
        check.outcome = outcome;
        check.location = QStringLiteral("/c/100%s/ORVN.reg");
        check.keptAs = QStringLiteral("/c/100%s/old");
        const QString text =
            settingsCheckMessage(check, [table](const QString &key, const QString &english) {
                // Stands in for the language table. With a table, the key comes back in brackets,
                // so the row shows which entry was asked for: "[$SettingsUnusable] %s 100%%"
                // becomes "[$SettingsUnusable] /c/100%s/ORVN.reg 100%". The doubled sign shrinks
                // to one, while the %s inside the path stays. Without a table, the English text is
                // returned unchanged.
                return table ? '[' + key + QStringLiteral("] %s 100%%") : english;
            });
        QCOMPARE(text, expected);
    }

    // The store logs at debug level like the program's other categories: silent by default,
    // on with "orvn.store.debug=true" (or "orvn.*=true"), the file named.
    void failuresAreLoggedAtDebugLevel() {
        // Garbage is left as it is, so both starts below meet the same file and fail alike. The
        // logging rule is the one difference between them.
        QVERIFY(writeFile(filePath(), QByteArray("\x01garbage")));
        g_storeLog.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureStoreLog);
        {
            TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
            start(reg);
        }
        // A copy of what the first start logged, taken before the rule is switched on, since the
        // second start appends to the same list.
        const QList<QPair<QtMsgType, QString>> quiet = g_storeLog;
        QLoggingCategory::setFilterRules(QStringLiteral("orvn.store.debug=true"));
        {
            TRegistry reg(std::make_unique<RegFileBackend>(filePath()));
            start(reg);
        }
        QLoggingCategory::setFilterRules(QString());
        // Rules and handler are put back before the first check, because a failing QVERIFY returns
        // at once and would leave this handler installed for the tests that follow.
        qInstallMessageHandler(previous);
        QVERIFY(quiet.isEmpty());
        // Guards the lines below: on an empty list the loop would pass without checking anything,
        // and first() must not be called.
        QVERIFY(!g_storeLog.isEmpty());
        for (const auto &entry : std::as_const(g_storeLog))
            QCOMPARE(entry.first, QtDebugMsg);
        QVERIFY2(g_storeLog.first().second.contains(filePath()),
                 qPrintable(g_storeLog.first().second));
    }
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSettingsRepair)
#include "test_settings_repair.moc"
