// The shipped language table has a text for every key the windows look up, in every language.
#include "About.h"
#include "Channel.h"
#include "ChannelModel.h"
#include "Option.h"
#include "RecordedWindowFixture.h"
#include "SettingsMessage.h"
#include "TIniFile.h"

#include <QtTest>
#include <cstring>

namespace {
// Gathers the keys that the program's windows look up and checks that the shipped language table
// has each of them in the chs, cht and eng sections. Component names are read from real window
// objects, so a new control of a listed class is covered without a change here, while message keys
// that belong to no control are listed by hand. Each key is then read with a marker as the
// default, and those that return the marker are reported together.
const char *const translatedClasses[] = {"TLabel",       "TMenuItem",  "TButton",
                                         "TSpeedButton", "TGroupBox",  "TRadioGroup",
                                         "TCheckBox",    "TStatusBar", "TComboBox"};

// Compares the exact class name, so a class derived from a listed one does not count as
// translated.
bool isTranslated(const QObject *component) {
    for (const char *name : translatedClasses)
        if (std::strcmp(component->metaObject()->className(), name) == 0)
            return true;
    return false;
}

// The keys translation asks for on a window: its own name and its translated components'.
QStringList keysOf(const TForm &form) {
    QStringList keys{form.objectName()};
    for (const QObject *c : form.Components())
        if (isTranslated(c))
            keys << c->objectName();
    return keys;
}
} // namespace

class TestLanguageCoverage : public QObject {
    Q_OBJECT
private slots:
    void everyKeyInEverySection_data();
    void everyKeyInEverySection();
};

void TestLanguageCoverage::everyKeyInEverySection_data() {
    QTest::addColumn<QString>("section");
    QTest::newRow("chs") << "chs";
    QTest::newRow("cht") << "cht";
    QTest::newRow("eng") << "eng";
}

void TestLanguageCoverage::everyKeyInEverySection() {
    QFETCH(QString, section);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    // The windows are only constructed, never shown, as their components exist from then on.
    TOptionForm options(&w, w.ResManager, w.commandOptions());
    TAboutForm about(&w, w.ResManager);
    TChannelForm channels(&w, w.ResManager, w.Channels());
    QStringList keys = keysOf(w) + keysOf(options) + keysOf(about) + keysOf(channels);
    // These texts belong to no component, so keysOf() cannot find them; a new one has to be added
    // here to be checked.
    keys << "$DetectComMessage"
         << "$ProtCom"
         << "$DetectComFailed"
         << "$BoardLost"
         << "$ChannelClamped"
         << "$ChannelIncomplete"
         << "$ChannelNotANumber"
         << "$ChannelOutOfRange"
         << "$ChannelMinMax"
         << "$ChannelHomeOutside";
    keys << settingsMessageKeys();
    // The chooser lists stay built in: a list entry would clear their selection after OK.
    keys.removeAll(QStringLiteral("ComboBoxPort"));
    keys.removeAll(QStringLiteral("ComboBoxBaud"));

    const TIniFile table(QStringLiteral(ORVN_SHIPPED_TABLE));
    // The control character at the front keeps the marker from matching a real text.
    const QString missing = QStringLiteral("\x01missing");
    QStringList absent;
    for (const QString &key : keys)
        if (table.ReadString(section, key, missing) == missing)
            absent << key;
    QVERIFY2(absent.isEmpty(), qPrintable(absent.join(u' ')));
    // Guards against an empty pass: if the windows gave hardly any keys, nothing would be absent.
    QVERIFY(keys.size() > 40);
}

QTEST_MAIN(TestLanguageCoverage)
#include "test_language_coverage.moc"
