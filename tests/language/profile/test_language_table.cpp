// The shipped language table: every key the windows and the connection logic ask for is
// present in every language, and the list and format values keep the forms the program needs.
#include "ProfileText.h"
#include "TIniFile.h"

#include <QFile>
#include <QtTest>

namespace {

// Reads the shipped table through the program's own TIniFile and checks it for each language,
// whose name is also its section name. Lookups go through read(), which hands back this marker for
// an absent key, so an absent key and an empty value can be told apart. The data functions make
// one row per language, or per language and key, so a failing row names the text at fault, such as
// "eng/LabelPort". The tests keep no state between them and only read the file.
const QString missing = QStringLiteral("<missing>");
// The language rows of all the tests come from this list, so a section not named here is not
// checked.
const QStringList languages = {QStringLiteral("chs"), QStringLiteral("cht"), QStringLiteral("eng")};

// A key the program asks for is checked for presence in every language only if it is listed here,
// so a new text needs an entry.
const QStringList askedKeys = {
    // main window
    "MainForm", "SpeedButtonOpen", "SpeedButtonSave", "SpeedButtonAbout", "SpeedButtonAddCmd",
    "SpeedButtonInsertCmd", "SpeedButtonRunCmd", "SpeedButtonOption", "MainStatusBar",
    "RadioGroup16CH", "GroupBoxCom", "GroupBoxCustomCmd", "LabelPort", "LabelBaud", "ButtonComOpen",
    "ButtonComClose", "ButtonTest", "Menu_File", "Menu_File_Open", "Menu_File_Save", "N1",
    "Menu_File_Exit", "Menu_Operate", "Menu_Operate_AddCmd", "Menu_Operate_InsertCmd",
    "Menu_Operate_RunCmd", "N4", "Menu_Operate_Options", "Menu_Help", "Menu_Help_About",
    // About window
    "AboutForm", "LabelTitle", "LabelVersion", "LabelVersion1", "LabelVersion2", "LabelHomepage",
    "LabelCopyright1", "LabelCopyright2", "ButtonAbout",
    // Options dialog
    "OptionForm", "GroupBoxLanguage", "GroupBoxCmd", "LabelCmdInterval", "CheckBoxCmdEditable",
    "CheckBoxCmdLoopRun", "ButtonOK", "ButtonCancel", "ComboBoxLanguage",
    // messages
    "$DetectComMessage", "$ProtCom", "$DetectComFailed", "$BoardLost"};

// Opens the table anew for each lookup. ORVN_LANGUAGE_TABLE must be a string literal with the
// path, as QStringLiteral accepts nothing else.
QString read(const QString &section, const QString &key) {
    return TIniFile(QStringLiteral(ORVN_LANGUAGE_TABLE)).ReadString(section, key, missing);
}

// Adds one row per language for each (key, expected part) pair.
void addRowsPerLanguage(const QList<std::pair<QString, QString>> &cases) {
    // The caller must have added the columns section, key and part in this order. The 14 pairs
    // below give 42 rows for three languages.
    for (const QString &language : languages) {
        for (const auto &[key, part] : cases)
            QTest::newRow(qPrintable(language + u'/' + key)) << language << key << part;
    }
}

} // namespace

class TestLanguageTable : public QObject {
    Q_OBJECT
private slots:
    void fileIsUtf8() {
        QFile file(QStringLiteral(ORVN_LANGUAGE_TABLE));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // The reader takes a file with a single invalid byte as GB18030 throughout, so one stray
        // byte would garble the non-ASCII texts of all languages.
        QVERIFY(ProfileText::isValidUtf8(file.readAll()));
    }

    void everyKeyPresent_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        for (const QString &language : languages) {
            for (const QString &key : askedKeys)
                QTest::newRow(qPrintable(language + u'/' + key)) << language << key;
        }
    }

    void everyKeyPresent() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        const QString value = read(section, key);
        // Must be checked apart from emptiness: the marker is itself not empty, so an absent key
        // would pass the next check.
        QVERIFY2(value != missing, "key missing");
        QVERIFY2(!value.isEmpty(), "value empty");
        // These two hold a bare dash in every language and are not to be translated.
        if (key == u"N1" || key == u"N4")
            QCOMPARE(value, QStringLiteral("-"));
    }

    // Menu access keys, fixed texts (versions, address, copyright) in every language.
    void valueContains_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("part");
        // The part may stand anywhere in the value, so a translation can put the access key after
        // the word, as in "(&F)".
        addRowsPerLanguage({{"Menu_File", "&F"},
                            {"Menu_File_Exit", "&X"},
                            {"Menu_Operate", "&O"},
                            {"Menu_Operate_AddCmd", "&A"},
                            {"Menu_Operate_InsertCmd", "&I"},
                            {"Menu_Help", "&H"},
                            {"Menu_Help_About", "&A"},
                            {"LabelVersion", "1.13.1.1"},
                            {"LabelVersion1", "1.12.1226.0"},
                            {"LabelVersion2", "1.0.0.0"},
                            {"LabelHomepage", "https://tarvik.example.com/"},
                            {"LabelCopyright1", "Copyright (C) 2024-2026 Tarvik"},
                            {"MainStatusBar", "Tarvik"},
                            {"$ProtCom", "COM"}});
    }

    void valueContains() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, part);
        const QString value = read(section, key);
        // Access keys match in any case: "E&xit" carries the X key.
        QVERIFY2(value.contains(part, Qt::CaseInsensitive), qPrintable(value));
        // The program appends the number to this text, so anything after "COM" would come between
        // them. Unlike the check above, this one minds the case.
        if (key == u"$ProtCom")
            QVERIFY2(value.endsWith(part), "the port number follows directly");
    }

    // Gives one row per language with only the section column, which is why two later tests can
    // borrow it.
    void failureFormat_data() {
        QTest::addColumn<QString>("section");
        for (const QString &language : languages)
            QTest::newRow(qPrintable(language)) << language;
    }

    // Exactly one "%s" for the port number and no other "%".
    void failureFormat() {
        QFETCH(QString, section);
        for (const char *key : {"$DetectComFailed", "$BoardLost"}) {
            const QString format = read(section, QString::fromLatin1(key));
            QCOMPARE(format.count(QStringLiteral("%s")), 1);
            // Counting "%s" alone would let "%s 100%" pass; its second percent sign makes this
            // count 2.
            QCOMPARE(format.count(u'%'), 1);
        }
    }

    void languageList_data() { failureFormat_data(); }

    // Three items by position (chs, cht, eng), none empty.
    void languageList() {
        QFETCH(QString, section);
        // split() keeps empty parts, so "a,,c" still gives three items and is caught by the loop
        // below. An absent key gives the marker, which has no comma and so counts as one item.
        const QStringList items = read(section, QStringLiteral("ComboBoxLanguage")).split(u',');
        QCOMPARE(items.size(), 3);
        for (const QString &item : items)
            QVERIFY(!item.trimmed().isEmpty());
    }

    void choosersKeepBuiltInLists_data() { failureFormat_data(); }

    // A list for these would clear the choosers' selection after every Options OK.
    void choosersKeepBuiltInLists() {
        QFETCH(QString, section);
        // Only an absent key gives the marker back, so even an empty value for these keys fails
        // here.
        QCOMPARE(read(section, QStringLiteral("ComboBoxPort")), missing);
        QCOMPARE(read(section, QStringLiteral("ComboBoxBaud")), missing);
    }
};

QTEST_GUILESS_MAIN(TestLanguageTable)
#include "test_language_table.moc"
