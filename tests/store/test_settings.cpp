// The program's settings file: where it lives, the first run, and a later start.
#include "RegFileBackend.h"
#include "Settings.h"
#include "StoreFixture.h"
#include "TRegistry.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace StoreFixture;

namespace {

// The exact bytes a first start must leave, blank last line included. Numbers are in hexadecimal:
// 2580 is 9600 and 1f4 is 500. The write-back test derives its expected file from this one, so a
// changed default has to be changed here and in the list in firstRunValues().
const QByteArray firstRunFile = "Windows Registry Editor Version 5.00\n"
                                "\n"
                                "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\n"
                                "\"Port\"=dword:00000000\n"
                                "\"Baud\"=dword:00002580\n"
                                "\"Language\"=\"chs\"\n"
                                "\"CommandEditable\"=dword:00000000\n"
                                "\"CommandLoopRun\"=dword:00000001\n"
                                "\"CommandInterval\"=dword:000001f4\n"
                                "\n";

// One accepted write, kept with its type and raw bytes so that the test can compare more than the
// number or text it stands for.
struct Write {
    QString name;
    RegValue value;
};

// Records each write; refuses the one named refuseName.
class RecordingKey : public RegistryKey {
public:
    // The list is held by reference and belongs to the test, which can then inspect it while the
    // registry still owns the key. It must outlive the key.
    RecordingKey(QList<Write> &writes, QString refuseName)
        : m_writes(writes), m_refuseName(std::move(refuseName)) {}
    std::optional<RegValue> queryValue(const QString &) const override { return std::nullopt; }
    // A refused write is not recorded, so the length of the list is the number of writes that
    // succeeded before the refusal.
    bool setValue(const QString &name, const RegValue &value) override {
        if (name == m_refuseName)
            return false;
        m_writes.append({name, value});
        return true;
    }

private:
    QList<Write> &m_writes;
    QString m_refuseName;
};

class RecordingBackend : public RegistryBackend {
public:
    RecordingBackend(QList<Write> &writes, QString refuseName)
        : m_writes(writes), m_refuseName(std::move(refuseName)) {}
    // Reports an absent key, as on a first run, yet openKey() succeeds for any path, so no file is
    // involved.
    bool keyExists(const QString &) override { return false; }
    std::unique_ptr<RegistryKey> openKey(const QString &, bool) override {
        return std::make_unique<RecordingKey>(m_writes, m_refuseName);
    }

private:
    QList<Write> &m_writes;
    QString m_refuseName;
};

// Builds the four bytes lowest first, whatever the byte order of the machine: 9600 is 0x2580 and
// becomes 80 25 00 00.
RegValue dword(uint32_t number) {
    QByteArray data;
    for (int i = 0; i < 4; ++i)
        data.append(char((number >> (8 * i)) & 0xff));
    return {RegType::Dword, data};
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Must match where the store looks by default once init() has pointed XDG_CONFIG_HOME at the
    // config folder, because several tests use a TRegistry built without a path.
    QString filePath() const { return m_dir->filePath(QStringLiteral("config/Tarvik/ORVN.reg")); }

    // What the window's create handler does with the store up to its reads.
    static void openOrCreate(TRegistry &reg) {
        // The question has to come before the opening, since opening with permission to create
        // would make the key exist and the first-run values would never be written.
        if (reg.KeyExists(Settings::keyPath)) {
            reg.OpenKey(Settings::keyPath, false);
        } else {
            reg.OpenKey(Settings::keyPath, true);
            writeFirstRunValues(reg);
        }
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Both variables are redirected so that a default store works inside the temporary folder
        // and not on the settings of whoever runs the tests. Setting them before every row also
        // undoes what defaultPath() changes.
        qputenv("HOME", m_dir->filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toUtf8());
    }

    void defaultPath_data() {
        QTest::addColumn<QString>("configHome"); // "unset" removes the variable
        QTest::addColumn<QString>("expected");   // relative to the temporary folder
        // The rows are built before init() makes the folder for them, so its path is not known
        // yet; <dir> is replaced when the row runs.
        QTest::newRow("set") << "<dir>/xdg"
                             << "xdg/Tarvik/ORVN.reg";
        QTest::newRow("unset") << "unset"
                               << "home/.config/Tarvik/ORVN.reg";
        // A variable set to nothing counts as unset. Used as it is, it would give a path starting
        // at the root folder.
        QTest::newRow("empty") << ""
                               << "home/.config/Tarvik/ORVN.reg";
        // The XDG base directory rules require an absolute path and have a relative one ignored,
        // so the file does not depend on the folder the program was started in.
        QTest::newRow("relative, ignored") << "xdg"
                                           << "home/.config/Tarvik/ORVN.reg";
    }
    void defaultPath() {
        QFETCH(QString, configHome);
        QFETCH(QString, expected);
        if (configHome == u"unset")
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome.replace("<dir>", m_dir->path()).toUtf8());
        // The expected path is relative and is completed with the temporary folder, which is also
        // the parent of the home folder set in init().
        QCOMPARE(defaultRegistryFilePath(), m_dir->filePath(expected));
    }

    // The six values, in order, with their exact types and bytes; a refused write ends it.
    void firstRunValues_data() {
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("error");
        QTest::newRow("all stored") << "" << 6 << "";
        QTest::newRow("Port refused") << "Port" << 0 << "Failed to set data for 'Port'";
        // Language is the third value, so two writes come before it. Nothing after it may be tried
        // once it fails.
        QTest::newRow("Language refused") << "Language" << 2 << "Failed to set data for 'Language'";
        QTest::newRow("CommandInterval refused")
            << "CommandInterval" << 5 << "Failed to set data for 'CommandInterval'";
    }
    void firstRunValues() {
        QFETCH(QString, refuse);
        QFETCH(int, written);
        QFETCH(QString, error);
        const QList<Write> all = {{"Port", dword(0)},
                                  {"Baud", dword(9600)},
                                  {"Language", {RegType::Sz, QByteArray("chs", 4)}},
                                  {"CommandEditable", dword(0)},
                                  {"CommandLoopRun", dword(1)},
                                  {"CommandInterval", dword(500)}};
        // Declared before the registry so that it is destroyed after it; the backend and its key
        // refer to this list.
        QList<Write> writes;
        TRegistry reg(std::make_unique<RecordingBackend>(writes, refuse));
        QVERIFY(reg.OpenKey(Settings::keyPath, true));
        QString thrown;
        try {
            writeFirstRunValues(reg);
        } catch (const ERegistryException &e) {
            thrown = e.Message();
        }
        QCOMPARE(thrown, error);
        // Checked before the loop: a failed QCOMPARE leaves the function, so the indexes below
        // stay within the list.
        QCOMPARE(writes.size(), written);
        for (int i = 0; i < written; ++i) {
            QCOMPARE(writes[i].name, all[i].name);
            QCOMPARE(writes[i].value, all[i].value);
        }
    }

    // First start writes the file; a second start reads the same values and leaves the file
    // exactly as it was.
    void firstThenSecondStart() {
        {
            // The scope ends the first run completely; the registry below shares nothing with it
            // but the file.
            TRegistry reg;
            QVERIFY(!reg.KeyExists(Settings::keyPath));
            openOrCreate(reg);
        }
        QCOMPARE(readFile(filePath()), firstRunFile);
        QCOMPARE(entries(QFileInfo(filePath()).absolutePath()),
                 QStringList(QStringLiteral("ORVN.reg")));
        // Equal bytes alone would not show a file rewritten with the same content, so the
        // modification time is kept for comparison as well.
        const QDateTime saved = QFileInfo(filePath()).lastModified();

        TRegistry reg;
        QVERIFY(reg.KeyExists(Settings::keyPath));
        openOrCreate(reg);
        QCOMPARE(reg.ReadString(Settings::Language), QStringLiteral("chs"));
        QCOMPARE(reg.ReadBool(Settings::CommandEditable), false);
        QCOMPARE(reg.ReadBool(Settings::CommandLoopRun), true);
        QCOMPARE(reg.ReadInteger(Settings::CommandInterval), 500);
        QCOMPARE(reg.ReadInteger(Settings::Baud), 9600);
        QCOMPARE(reg.ReadInteger(Settings::Port), 0);
        QCOMPARE(readFile(filePath()), firstRunFile);
        QCOMPARE(QFileInfo(filePath()).lastModified(), saved);
    }

    // A key with a value missing is used as it is: nothing is filled in.
    void existingKeyNotFilledIn() {
        // Baud is absent and Port differs from its default, so both an added value and a reset one
        // would show.
        const QByteArray file = keyFile("\"Port\"=dword:00000002\n\"Language\"=\"eng\"");
        QVERIFY(writeFile(filePath(), file));
        TRegistry reg;
        openOrCreate(reg);
        QCOMPARE(reg.ReadString(Settings::Language), QStringLiteral("eng"));
        // The absent number is reported as an error; the first-run 9600 is not used in its place.
        QCOMPARE(errorOf([&] { reg.ReadInteger(Settings::Baud); }),
                 QStringLiteral("Failed to get data for 'Baud'"));
        QCOMPARE(readFile(filePath()), file);
    }

    // Options writes its four values back in place.
    void optionsWriteBack() {
        {
            TRegistry reg;
            openOrCreate(reg);
        }
        // A second registry finds the key present, so the values are changed in a file that was
        // read back, not in the one just created.
        TRegistry reg;
        openOrCreate(reg);
        reg.WriteString(Settings::Language, QStringLiteral("cht"));
        reg.WriteBool(Settings::CommandEditable, true);
        reg.WriteBool(Settings::CommandLoopRun, false);
        // Zero is stored like any other number and does not bring back the default of 500.
        reg.WriteInteger(Settings::CommandInterval, 0);
        QByteArray expected = firstRunFile;
        // The patterns with a name are needed because dword:00000000 also stands for Port. The
        // interval's 000001f4 occurs once, so its bare form is enough. Port and Baud must come
        // through unchanged.
        expected.replace("\"chs\"", "\"cht\"")
            .replace("\"CommandEditable\"=dword:00000000", "\"CommandEditable\"=dword:00000001")
            .replace("\"CommandLoopRun\"=dword:00000001", "\"CommandLoopRun\"=dword:00000000")
            .replace("dword:000001f4", "dword:00000000");
        QCOMPARE(readFile(filePath()), expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
