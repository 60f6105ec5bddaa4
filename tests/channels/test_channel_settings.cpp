// The channel set-up in the settings store: what counts as set up when read, and a round trip.
#include "ChannelModel.h"
#include "ChannelSettings.h"
#include "FifoWatchdog.h"
#include "TRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks how a channel set-up gets from the settings file into a ChannelModel and back. The
// loading tests put registry export text, or nothing, into a temporary configuration directory,
// then build a TRegistry and read it into an empty model. init() has to run first, since it makes
// that directory and points the environment at it. The central distinction is between limits that
// were never stored, which is harmless, and limits that are stored but cannot be read, whose
// channels are reported as unknown. roundTrip() goes the other way, saving one model and loading
// another.
const QByteArray fileHead = "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\r\n"
                            "\"Language\"=\"eng\"\r\n\r\n";
// Kept apart from fileHead so that a file can also be built without the subkey. It ends after its
// heading, and value lines are appended directly to it.
const QByteArray channelsSection = "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\r\n";

// Writes a number as the export format does, with eight hexadecimal digits: 1000 gives
// dword:000003e8. The cast to unsigned turns -1 into dword:ffffffff, which the rows with negative
// values use.
QByteArray dword(int value) {
    return "dword:" + QByteArray::number(uint32_t(value), 16).rightJustified(8, '0');
}

} // namespace

class TestChannelSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void load_data();
    void load();
    void loadMotion_data();
    void loadMotion();
    void noSubkeySetsUpNothing();
    void limitsThatCannotBeRead_data();
    void limitsThatCannotBeRead();
    void fifoAsSettingsFileNeverBlocks();
    void roundTrip();
    void valueOrder();

private:
    void writeFile(const QByteArray &bytes) {
        // Opening a QFile for writing does not create missing directories, so the folder has to be
        // made first.
        QDir().mkpath(m_config->path() + QStringLiteral("/Tarvik"));
        // The file is closed when f goes out of scope, so its bytes are written out before the
        // caller builds a TRegistry.
        QFile f(m_config->path() + QStringLiteral("/Tarvik/ORVN.reg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Owns the directory of the current run. Replacing it deletes the previous one with its
    // contents, so no settings file is left over for the next row.
    std::unique_ptr<QTemporaryDir> m_config;
};

// Qt Test calls a slot of this name before each test function and again before each row of a
// table, so every row starts without a settings file.
void TestChannelSettings::init() {
    m_config = std::make_unique<QTemporaryDir>();
    // Must be set before a TRegistry is built, so that the tests work on the temporary directory
    // and not on the user's own settings.
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
}

void TestChannelSettings::load_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<bool>("setUp");
    // Compared with startPosition(): the stored home if the channel is set up, otherwise the
    // fallback of 500.
    QTest::addColumn<int>("home");

    // Home 1200 differs from the minimum, the maximum and the fallback of 500, so reading the
    // wrong value would show.
    QTest::newRow("all three valid")
        << QByteArray("\"Min2\"=" + dword(1000) + "\r\n\"Max2\"=" + dword(2000) +
                      "\r\n\"Home2\"=" + dword(1200))
        << true << 1200;
    // Home is not guessed from the other two; without it the channel is not set up at all.
    QTest::newRow("home missing") << QByteArray("\"Min2\"=" + dword(1000) +
                                                "\r\n\"Max2\"=" + dword(2000))
                                  << false << 500;
    // The text reads as a valid number, but its stored type is wrong and it is not converted.
    QTest::newRow("number stored as text")
        << QByteArray("\"Min2\"=\"1000\"\r\n\"Max2\"=" + dword(2000) +
                      "\r\n\"Home2\"=" + dword(1200))
        << false << 500;
    // Home equals both limits and so lies within them; the row fails because 2000 is not below
    // 2000.
    QTest::newRow("minimum not below maximum")
        << QByteArray("\"Min2\"=" + dword(2000) + "\r\n\"Max2\"=" + dword(2000) +
                      "\r\n\"Home2\"=" + dword(2000))
        << false << 500;
    QTest::newRow("home outside") << QByteArray("\"Min2\"=" + dword(1000) + "\r\n\"Max2\"=" +
                                                dword(2000) + "\r\n\"Home2\"=" + dword(2100))
                                  << false << 500;
    QTest::newRow("zeros: as saved for a channel not set up")
        << QByteArray("\"Min2\"=" + dword(0) + "\r\n\"Max2\"=" + dword(0) +
                      "\r\n\"Home2\"=" + dword(0))
        << false << 500;
    // Stored as ffffffff. Taken as -1 or as a large unsigned number, it is outside 500..2500
    // either way.
    QTest::newRow("negative") << QByteArray("\"Min2\"=" + dword(-1) + "\r\n\"Max2\"=" +
                                            dword(2000) + "\r\n\"Home2\"=" + dword(1500))
                              << false << 500;
    // The type is right but the length is not: a number has four bytes of data. The value must be
    // refused and not cut to its first half.
    QTest::newRow("eight bytes of data")
        << QByteArray("\"Min2\"=hex(4):e8,03,00,00,00,00,00,00\r\n\"Max2\"=" + dword(2000) +
                      "\r\n\"Home2\"=" + dword(1500))
        << false << 500;
}

void TestChannelSettings::load() {
    QFETCH(QByteArray, values);
    QFETCH(bool, setUp);
    QFETCH(int, home);
    // The name is in every row, so the test also shows that it is loaded when the limits beside it
    // are refused.
    writeFile(fileHead + channelsSection + "\"Name2\"=\"Elbow\"\r\n" + values + "\r\n");
    TRegistry registry;
    ChannelModel model;
    loadChannelSetup(registry, model);
    QCOMPARE(model.isSetUp(2), setUp);
    QCOMPARE(model.startPosition(2), home);
    QCOMPARE(model.name(2), QStringLiteral("Elbow"));
    // Values of channel 2 must not set up a neighbour; the first half of the condition skips
    // channel 2 itself, checked above.
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
        QVERIFY(channel == 2 || !model.isSetUp(channel));
    QVERIFY(!model.homeOnConnect());
}

// A speed or an acceleration that is stored but cannot be read fails closed, as a limit does:
// the channel's limits are unknown rather than "no speed limit".
void TestChannelSettings::loadMotion_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("accel");
    QTest::addColumn<bool>("unknown");

    // Channel 2 is set up (1000..2000, home 1200) in every row.
    QTest::newRow("both") << QByteArray("\"Speed2\"=" + dword(500) +
                                        "\r\n\"Accel2\"=" + dword(2000))
                          << 500 << 2000 << false;
    // Missing values mean "no limit" and are not an error, so files holding only limits still load
    // with nothing unknown.
    QTest::newRow("absent, as written before there were limits") << QByteArray() << 0 << 0 << false;
    QTest::newRow("zeros") << QByteArray("\"Speed2\"=" + dword(0) + "\r\n\"Accel2\"=" + dword(0))
                           << 0 << 0 << false;
    QTest::newRow("highest") << QByteArray("\"Speed2\"=" + dword(100000) +
                                           "\r\n\"Accel2\"=" + dword(1000000))
                             << 100000 << 1000000 << false;
    // The acceleration of 2000 is valid but is not kept: one bad value drops the pair, giving 0
    // and 0.
    QTest::newRow("speed out of range")
        << QByteArray("\"Speed2\"=" + dword(100001) + "\r\n\"Accel2\"=" + dword(2000)) << 0 << 0
        << true;
    QTest::newRow("speed below the lowest")
        << QByteArray("\"Speed2\"=" + dword(59) + "\r\n\"Accel2\"=" + dword(2000)) << 0 << 0
        << true;
    QTest::newRow("negative acceleration")
        << QByteArray("\"Speed2\"=" + dword(500) + "\r\n\"Accel2\"=" + dword(-1)) << 0 << 0 << true;
    QTest::newRow("speed stored as text")
        << QByteArray("\"Speed2\"=\"500\"\r\n\"Accel2\"=" + dword(2000)) << 0 << 0 << true;
    // There but empty, without a type or without data: broken, never absent (no limit).
    QTest::newRow("speed empty") << QByteArray("\"Speed2\"=\"\"") << 0 << 0 << true;
    QTest::newRow("speed without a type") << QByteArray("\"Speed2\"=hex(0):") << 0 << 0 << true;
    QTest::newRow("acceleration of the number type without data")
        << QByteArray("\"Accel2\"=hex(4):") << 0 << 0 << true;
}

void TestChannelSettings::loadMotion() {
    QFETCH(QByteArray, values);
    QFETCH(int, speed);
    QFETCH(int, accel);
    QFETCH(bool, unknown);
    // The limits are valid in every row, so an unknown channel can only be due to the speed or
    // acceleration.
    writeFile(fileHead + channelsSection + "\"Min2\"=" + dword(1000) + "\r\n\"Max2\"=" +
              dword(2000) + "\r\n\"Home2\"=" + dword(1200) + "\r\n" + values + "\r\n");
    TRegistry registry;
    ChannelModel model;
    const ChannelSetupRead read = readChannelSetup(registry, model, QString());
    QCOMPARE(read.unknownChannels, unknown ? QList<int>{2} : QList<int>{});
    // The channel stays set up even when its motion could not be read, and its motion is then 0
    // and 0, the same as "no limit". The model alone cannot tell the two apart, so a caller has to
    // look at unknownChannels.
    QVERIFY(model.isSetUp(2));
    QCOMPARE(model.motion(2), (ChannelMotion{speed, accel}));
}

void TestChannelSettings::noSubkeySetsUpNothing() {
    // The program's own key is present but has no subkey for channels, which must load as an empty
    // set-up.
    writeFile(fileHead);
    TRegistry registry;
    ChannelModel model;
    loadChannelSetup(registry, model);
    QVERIFY(!model.anySetUp());
    QVERIFY(!model.homeOnConnect());
}

// Where a set-up is stored but cannot be read, the channels concerned are named as having
// unknown limits (fail closed); where none was ever stored, nothing is.
void TestChannelSettings::limitsThatCannotBeRead_data() {
    using Outcome = ChannelSetupRead::Outcome;
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QList<int>>("unknown");
    QList<int> all;
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
        all << channel;
    // Channel 2 at 1000..2000, home 1200. It has no line end of its own, so each row adds one
    // before whatever follows.
    const QByteArray valid2 =
        "\"Min2\"=" + dword(1000) + "\r\n\"Max2\"=" + dword(2000) + "\r\n\"Home2\"=" + dword(1200);
    const QByteArray stray = "a stray line\r\n";
    // An empty array makes the test write no file at all, not an empty one.
    QTest::newRow("no file") << QByteArray() << Outcome::NotStored << QList<int>{};
    QTest::newRow("no subkey") << fileHead << Outcome::NotStored << QList<int>{};
    QTest::newRow("a valid set-up") << fileHead + channelsSection + valid2 + "\r\n"
                                    << Outcome::Loaded << QList<int>{};
    QTest::newRow("zeros, as saved for a channel not set up")
        << fileHead + channelsSection + "\"Min4\"=" + dword(0) + "\r\n\"Max4\"=" + dword(0) +
               "\r\n\"Home4\"=" + dword(0) + "\r\n"
        << Outcome::Loaded << QList<int>{};
    // Two of three values show that a set-up was meant, so channel 2 is unknown and not simply
    // without limits.
    QTest::newRow("home missing") << fileHead + channelsSection + "\"Min2\"=" + dword(1000) +
                                         "\r\n\"Max2\"=" + dword(2000) + "\r\n"
                                  << Outcome::Loaded << QList<int>{2};
    // Damage is confined to its channel: 2 loads normally and 6 alone is named.
    QTest::newRow("a number stored as text, another channel valid")
        << fileHead + channelsSection + valid2 +
               "\r\n\"Min6\"=\"1000\"\r\n\"Max6\"=" + dword(2000) + "\r\n\"Home6\"=" + dword(1500) +
               "\r\n"
        << Outcome::Loaded << QList<int>{6};
    QTest::newRow("limits out of order")
        << fileHead + channelsSection + "\"Min2\"=" + dword(2000) + "\r\n\"Max2\"=" + dword(1000) +
               "\r\n\"Home2\"=" + dword(1500) + "\r\n"
        << Outcome::Loaded << QList<int>{2};
    // A speed without limits cannot come from a valid set-up, so channel 5 is unknown, while the
    // zeros in the next row are an ordinary channel not set up.
    QTest::newRow("a speed on a channel not set up")
        << fileHead + channelsSection + valid2 + "\r\n\"Speed5\"=" + dword(300) + "\r\n"
        << Outcome::Loaded << QList<int>{5};
    QTest::newRow("zero speed on a channel not set up, as saved")
        << fileHead + channelsSection + "\"Min5\"=" + dword(0) + "\r\n\"Max5\"=" + dword(0) +
               "\r\n\"Home5\"=" + dword(0) + "\r\n\"Speed5\"=" + dword(0) +
               "\r\n\"Accel5\"=" + dword(0) + "\r\n"
        << Outcome::Loaded << QList<int>{};
    // One line the store cannot parse discards the whole file. The valid values of channel 2 are
    // not used, and all channels become unknown.
    QTest::newRow("a stray line in a file with a set-up")
        << fileHead + stray + channelsSection + valid2 + "\r\n"
        << Outcome::Unreadable << all;
    // The same stray line, but no channel section that could have been lost, so nothing is
    // unknown. Telling these two rows apart takes a look at the file's own text.
    QTest::newRow("a stray line in a file without one")
        << fileHead + stray << Outcome::NotStored << QList<int>{};
    const QString text = QString::fromLatin1(fileHead + channelsSection + valid2 + "\r\n");
    QByteArray utf16("\xff\xfe");
    // Builds little-endian UTF-16 after the byte order mark, low byte first: "M" (U+004D) becomes
    // 4d 00.
    for (const QChar c : text)
        utf16 += QByteArray(1, char(c.unicode() & 0xff)) + QByteArray(1, char(c.unicode() >> 8));
    QTest::newRow("a UTF-16 export with a set-up") << utf16 << Outcome::Unreadable << all;
    QTest::newRow("a UTF-16 export with a set-up, no byte order mark")
        << utf16.mid(2) << Outcome::Unreadable << all;
    QByteArray bigEndian;
    // Starts at 2 to leave out the byte order mark and swaps the bytes of each pair; the test of i
    // + 1 keeps the second index inside the array.
    for (qsizetype i = 2; i + 1 < utf16.size(); i += 2)
        bigEndian += QByteArray(1, utf16[i + 1]) + QByteArray(1, utf16[i]);
    QTest::newRow("a big-endian UTF-16 export with a set-up, no byte order mark")
        << bigEndian << Outcome::Unreadable << all;
    // Cut short at an odd byte (a copy that stopped part-way): still UTF-16 text that names it.
    QTest::newRow("a UTF-16 export with a set-up, no byte order mark, cut at an odd byte")
        << utf16.mid(2).chopped(1) << Outcome::Unreadable << all;
    QTest::newRow(
        "a big-endian UTF-16 export with a set-up, no byte order mark, cut at an odd byte")
        << bigEndian.chopped(1) << Outcome::Unreadable << all;
    // A value that is there but empty, without data or without a type is broken, not absent.
    QTest::newRow("an empty minimum, nothing else")
        << fileHead + channelsSection + "\"Min3\"=\"\"\r\n"
        << Outcome::Loaded << QList<int>{3};
    QTest::newRow("three empty limits")
        << fileHead + channelsSection + "\"Min3\"=\"\"\r\n\"Max3\"=\"\"\r\n\"Home3\"=\"\"\r\n"
        << Outcome::Loaded << QList<int>{3};
    // If the missing data were read as 0, the channel would show three zeros and pass for one not
    // set up. It has to be named as unknown instead.
    QTest::newRow("a maximum of the number type without data, as if zero")
        << fileHead + channelsSection + "\"Min2\"=" + dword(0) +
               "\r\n\"Max2\"=hex(4):\r\n\"Home2\"=" + dword(0) + "\r\n"
        << Outcome::Loaded << QList<int>{2};
}

void TestChannelSettings::limitsThatCannotBeRead() {
    QFETCH(QByteArray, file);
    QFETCH(ChannelSetupRead::Outcome, outcome);
    QFETCH(QList<int>, unknown);
    if (!file.isEmpty())
        writeFile(file);
    // The same path that writeFile() uses. It is handed to readChannelSetup(), which must give it
    // back as the location even when there is no file.
    const QString path = m_config->path() + QStringLiteral("/Tarvik/ORVN.reg");
    TRegistry registry;
    ChannelModel model;
    const ChannelSetupRead read = readChannelSetup(registry, model, path);
    QCOMPARE(read.outcome, outcome);
    QCOMPARE(read.unknownChannels, unknown);
    QCOMPARE(read.location, path);
    // A channel whose limits are unknown must not look set up in the model. A loop over an empty
    // list checks nothing, which suits the rows without unknown channels.
    for (const int channel : unknown)
        QVERIFY(!model.isSetUp(channel));
}

// The store refuses a FIFO unread; the look at what the file may hold must not wait in it
// either. Its limits cannot be known: every channel fails closed.
void TestChannelSettings::fifoAsSettingsFileNeverBlocks() {
    // The folder must exist before a FIFO can be placed in it. writeFile() is of no use here, as
    // it would make an ordinary file.
    QVERIFY(QDir().mkpath(m_config->path() + QStringLiteral("/Tarvik")));
    const QString path = m_config->path() + QStringLiteral("/Tarvik/ORVN.reg");
    // Opening a FIFO for reading normally waits until something opens it for writing, so a plain
    // read could hang the whole run. The watchdog bounds the wait to five seconds, and fired()
    // tells afterwards whether the read got stuck.
    FifoWatchdog fifo(path, std::chrono::seconds(5));
    QVERIFY(fifo.isValid());
    TRegistry registry;
    ChannelModel model;
    const ChannelSetupRead read = readChannelSetup(registry, model, path);
    QVERIFY2(!fifo.fired(), "reading the channel set-up blocked on a FIFO");
    QCOMPARE(read.outcome, ChannelSetupRead::Outcome::Unreadable);
    QCOMPARE(read.unknownChannels.size(), ChannelModel::channelCount);
}

void TestChannelSettings::roundTrip() {
    // The file starts with a value that is not part of the channel set-up, so that the end of the
    // test can show that saving left it alone.
    writeFile(fileHead);
    ChannelModel saved;
    saved.setLimits(0, ChannelLimits{600, 2400, 1500});
    saved.setLimits(15, ChannelLimits{1000, 1100, 1050});
    // Has to follow setLimits(): a speed is refused on a channel without limits, and the model
    // would then have nothing to save.
    saved.setMotion(0, {750, 0});
    saved.setMotion(15, {ChannelMotion::maxSpeed, ChannelMotion::maxAccel});
    // The name mixes scripts, so it survives only if the file's encoding carries more than Latin
    // letters.
    saved.setName(0, QStringLiteral("肩 shoulder"));
    saved.setName(7, QStringLiteral("spare")); // a name without limits is kept too
    saved.setHomeOnConnect(true);
    {
        // The saving registry ends with this block, so the one built after it has to take its
        // values from the file.
        TRegistry registry;
        saveChannelSetup(registry, saved);
    }
    TRegistry registry;
    ChannelModel loaded;
    loadChannelSetup(registry, loaded);
    // Covers the channels never set up as well: they must come back without limits, not with zeros
    // as limits.
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        QCOMPARE(loaded.limits(channel), saved.limits(channel));
        QCOMPARE(loaded.motion(channel), saved.motion(channel));
        QCOMPARE(loaded.name(channel), saved.name(channel));
    }
    QVERIFY(loaded.homeOnConnect());
    // The program's own values are still there.
    QVERIFY(registry.OpenKey(QStringLiteral("Software\\Tarvik\\ORVN"), false));
    QCOMPARE(registry.ReadString(QStringLiteral("Language")), QStringLiteral("eng"));
}

void TestChannelSettings::valueOrder() {
    ChannelModel model;
    const QList<ChannelSettings::Value> values = ChannelSettings::values(model);
    // The list is complete even for an empty model: 16 channels with 6 values each, plus
    // HomeOnConnect, make 97.
    QCOMPARE(values.size(), 97);
    QStringList first;
    // Seven names cover channel 0 and the first value of channel 1, enough to show that values are
    // grouped by channel and not by kind.
    for (int i = 0; i < 7; ++i)
        first << values.at(i).name;
    QCOMPARE(first, QStringList({"Name0", "Min0", "Max0", "Home0", "Speed0", "Accel0", "Name1"}));
    QCOMPARE(values.last().name, QStringLiteral("HomeOnConnect"));
}

QTEST_GUILESS_MAIN(TestChannelSettings)
#include "test_channel_settings.moc"
