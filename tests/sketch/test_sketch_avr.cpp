// Exported sketches built with the Arduino AVR core and run on a simulated ATmega328P at 16 MHz:
// they send what orvn16-play sends to the virtual board, on the player's schedule.
#include "KxSimProcess.h"
#include "PlayerEnvironment.h"
#include "ServoCommand.h"
#include "SketchExport.h"
#include "SketchRig.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

// registryText() writes the same port out as a dword, and playerWire() ties KXLINK_COM7 to the
// virtual board's pty, so the three have to agree.
constexpr int boardPort = 7;
// A byte of 8N1 at the 9615 baud the Uno makes of 9600.
constexpr double byteUs = 10.0 * 1e6 / 9615.0;

struct Limits {
    int channel, minimum, maximum, home;
    int speed = 0; // µs a second; 0: none
    int accel = 0; // µs a second per second; 0: none
};

QByteArray registryText(const QList<Limits> &setUp) {
    QByteArray text = "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\n\"Port\"=dword:00000007\n\n"
                      "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\n";
    const auto dword = [](int value) {
        return QByteArray::number(value, 16).rightJustified(8, '0');
    };
    for (const Limits &l : setUp)
        text +=
            "\"Min" + QByteArray::number(l.channel) + "\"=dword:" + dword(l.minimum) + "\n" +
            "\"Max" + QByteArray::number(l.channel) + "\"=dword:" + dword(l.maximum) + "\n" +
            "\"Home" + QByteArray::number(l.channel) + "\"=dword:" + dword(l.home) + "\n" +
            (l.speed
                 ? "\"Speed" + QByteArray::number(l.channel) + "\"=dword:" + dword(l.speed) + "\n"
                 : QByteArray()) +
            (l.accel
                 ? "\"Accel" + QByteArray::number(l.channel) + "\"=dword:" + dword(l.accel) + "\n"
                 : QByteArray());
    return text;
}

// A position command for line k, different from its neighbours.
QByteArray commandFor(int k) {
    return QStringLiteral("#%1P%2!\r\n")
        .arg(k % 16, 2, 10, QLatin1Char('0'))
        .arg(500 + (k * 7) % 2000, 4, 10, QLatin1Char('0'))
        .toLatin1();
}

// The wire cut where the board cuts it: at every '#'.
QList<QByteArray> boardTexts(const QByteArray &wire) {
    QList<QByteArray> texts;
    qsizetype start = 0;
    // Starts at 1 so that a '#' at the very beginning opens the first text instead of cutting off
    // an empty one. The end of the wire counts as a cut too: "hi#00P0500!" gives "hi" and
    // "#00P0500!".
    for (qsizetype i = 1; i <= wire.size(); ++i) {
        if (i == wire.size() || wire.at(i) == '#') {
            texts << wire.mid(start, i - start);
            start = i;
        }
    }
    texts.removeAll(QByteArray());
    return texts;
}

// Tests only the length and the three fixed characters, not the digits. A command with other text
// run on behind it is longer than 9 bytes and so counts as other text.
bool isCommand(const QByteArray &text) {
    return text.size() == 9 && text.at(0) == '#' && text.at(3) == 'P' && text.at(8) == '!';
}

// Empty when the player's wire is the plan's as far as it goes, but for in-between steps of a
// timed line that the player left out: when its wire falls behind, the device library puts a
// newer command for a channel in place of one still waiting. Each channel's positions are
// compared in order, every line's and exact pose's command among them, and the other texts in
// order.
QString playerDiffers(const QList<SketchEvent> &events, const QByteArray &playerWire, bool whole) {
    // One text of the plan as the board would see it. Steps in between are not required, because
    // the player may skip them; everything else must turn up.
    struct Planned {
        QByteArray text;
        bool required;
    };
    QMap<QByteArray, QList<Planned>> planned; // by channel; "" for texts that are not commands
    QByteArray plannedWire;
    // Kept by byte because the board's cuts need not match the events: a text without '#' joins
    // the command before it. A piece takes the mark of its first byte.
    QList<bool> required; // for each byte of plannedWire
    for (const SketchEvent &event : events) {
        plannedWire += event.text;
        for (qsizetype i = 0; i < event.text.size(); ++i)
            required << (event.kind != SketchEvent::Kind::Step);
    }
    qsizetype at = 0;
    for (const QByteArray &text : boardTexts(plannedWire)) {
        // The pieces put together are the wire again, so the search from `at` finds each one right
        // where the last ended, even when the same command occurs several times.
        at = plannedWire.indexOf(text, at);
        planned[isCommand(text) ? text.mid(1, 2) : QByteArray()].append({text, required.at(at)});
        at += text.size();
    }
    QMap<QByteArray, QList<QByteArray>> sent;
    for (const QByteArray &text : boardTexts(playerWire))
        sent[isCommand(text) ? text.mid(1, 2) : QByteArray()].append(text);
    for (auto channel = sent.cbegin(); channel != sent.cend(); ++channel) {
        // A channel the plan does not know yields an empty list here, so its first text is
        // reported as a difference.
        const QList<Planned> &plan = planned.value(channel.key());
        qsizetype p = 0;
        for (const QByteArray &text : channel.value()) {
            // Passes over steps the player left out, but never over a required text. With 0500,
            // steps 0700 and 0900, then 1500 planned, a player that sent 0500, 0900, 1500 matches:
            // only 0700 is skipped.
            while (p < plan.size() && plan.at(p).text != text && !plan.at(p).required)
                ++p;
            if (p == plan.size() || plan.at(p).text != text)
                return QStringLiteral("the player sent %1 where the sketch sends %2")
                    .arg(QString::fromLatin1(text),
                         p < plan.size() ? QString::fromLatin1(plan.at(p).text) : "nothing");
            ++p;
        }
        // Steps left over at the end may be missing, required texts may not. A looping player is
        // stopped somewhere in a round, so for it `whole` is false and an unfinished tail is
        // accepted.
        for (; whole && p < plan.size(); ++p)
            if (plan.at(p).required)
                return QStringLiteral("the player never sent %1")
                    .arg(QString::fromLatin1(plan.at(p).text));
    }
    // The loop above visits only channels the player used; this one finds planned channels it
    // never touched.
    for (auto channel = planned.cbegin(); whole && channel != planned.cend(); ++channel)
        if (!sent.contains(channel.key()))
            return QStringLiteral("the player sent nothing for %1")
                .arg(QString::fromLatin1(channel.key()));
    return {};
}

struct WirePosition {
    qint64 atUs = 0; // when it started on the wire
    int channel = 0;
    int position = 0;
};

// Every position command the simulated UART sent.
QList<WirePosition> wirePositions(const QList<rig::UartText> &texts) {
    QList<WirePosition> positions;
    for (const rig::UartText &text : texts) {
        for (qsizetype at = 0; at + 9 <= text.text.size();) {
            const QByteArray command = text.text.mid(at, 9);
            if (!isCommand(command)) {
                ++at;
                continue;
            }
            positions.append({text.atUs + qint64(double(at) * byteUs), command.mid(1, 2).toInt(),
                              command.mid(4, 4).toInt()});
            at += 9;
        }
    }
    return positions;
}

// Empty when each position the board received for the channel keeps the governor's rule from
// the one before: it moves at most speed x dt and changes the velocity by at most accel x dt,
// dt the time between the two on the wire counted as one frame (9 bytes) at least and 20 ms at
// most, with 1 us of rounding allowed in each position. A channel that stood still for a frame
// may start from rest. Nor does a channel get the position it already has.
QString governorBreach(const QList<WirePosition> &wire, const Limits &limits) {
    constexpr double frameUs = 9 * 10 * 1e6 / 9600;
    QList<WirePosition> positions;
    for (const WirePosition &p : wire)
        if (p.channel == limits.channel)
            positions.append(p);
    double velocity = 0;
    double dtBefore = frameUs / 1e6;
    const auto at = [&](qsizetype k) {
        return QStringLiteral("channel %1: %2 at %3 us, then %4 at %5 us")
            .arg(limits.channel)
            .arg(positions.at(k - 1).position)
            .arg(positions.at(k - 1).atUs)
            .arg(positions.at(k).position)
            .arg(positions.at(k).atUs);
    };
    for (qsizetype k = 1; k < positions.size(); ++k) {
        const double gap = double(positions.at(k).atUs - positions.at(k - 1).atUs);
        const double dt = std::clamp(gap, frameUs, 20000.0) / 1e6;
        const int distance = positions.at(k).position - positions.at(k - 1).position;
        if (distance == 0)
            return QStringLiteral("sent twice: ") + at(k);
        if (limits.speed > 0 && std::abs(distance) > limits.speed * dt + 1)
            return QStringLiteral("faster than %1 us/s: ").arg(limits.speed) + at(k);
        const double now = distance / dt;
        const double slack = 1 / dt + 1 / dtBefore;
        const bool rested = gap >= 2 * frameUs &&
                            std::abs(velocity) <= limits.accel * (gap - frameUs) / 1e6 + slack;
        const double change = std::min(std::abs(now - velocity), rested ? std::abs(now) : 1e18);
        if (limits.accel > 0 && change > limits.accel * dt + slack)
            return QStringLiteral("speeds up by more than %1 us/s^2: ").arg(limits.accel) + at(k);
        velocity = now;
        dtBefore = dt;
    }
    return {};
}

// The first position for `channel` at `position` on the wire from index `from`; -1 for none.
qsizetype findOnWire(const QList<WirePosition> &wire, qsizetype from, int channel, int position) {
    for (qsizetype k = std::max<qsizetype>(0, from); k < wire.size(); ++k)
        if (wire.at(k).channel == channel && wire.at(k).position == position)
            return k;
    return -1;
}

} // namespace

// Lets a list of Limits be a column of the test table, to be stored with addColumn and read with
// QFETCH.
Q_DECLARE_METATYPE(QList<Limits>)

class TestSketchAvr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void playsAsThePlayer_data();
    void playsAsThePlayer();
    void keepsTheSpeeds_data();
    void keepsTheSpeeds();
    void slowWireKeepsTheClock();
    void heldPositionEndsAnOpenFrame();
    void largestThatFits();
    void exampleBuilds();

private:
    QString writeFile(const QByteArray &bytes);
    void writeSettings(const QList<Limits> &setUp);
    SketchRequest requestFor(const QByteArray &bytes, int intervalMs, bool loop,
                             const QList<Limits> &setUp) const;
    // Exports with the real orvn16-play, builds, checks the sizes; the ELF's path.
    QString exportAndBuild(const QString &name, const QStringList &options, const QString &file,
                           const SketchRequest &request);
    QByteArray playerWire(const QString &file, int intervalMs, bool loop, qsizetype bytes);
    void checkTimes(const QList<SketchEvent> &events, const QList<rig::UartText> &texts);

    // Renewed by init() before each row. Replacing it deletes the previous folder with its
    // settings, sketch and ELF, so no row sees files of another.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Points the player at the settings folder inside m_dir; playerWire() adds the pty of the
    // board it has just started.
    QProcessEnvironment m_environment;
};

// Runs once before everything else. A failure here makes Qt Test skip all the tests, so a missing
// tool is named once instead of failing each build in turn.
void TestSketchAvr::initTestCase() {
    QVERIFY2(!rig::arduinoCore().isEmpty(),
             "no Arduino core built: run the tests with CTest (fixture sketch_arduino_core), "
             "with gcc-avr, avr-libc and arduino-core-avr installed (scripts/install-deps.sh)");
    QVERIFY2(rig::run(QStringLiteral("avr-size"), {QStringLiteral("--version")}).exitCode == 0,
             "avr-size is missing: install binutils-avr (scripts/install-deps.sh)");
}

void TestSketchAvr::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The same "cfg" folder that writeSettings() fills; the two paths must stay in step or the
    // player would not find the limits.
    m_environment = playerEnvironment(m_dir->filePath(QStringLiteral("cfg")));
}

// The name is fixed, so a second call within a test replaces the first file. An empty path tells
// that the writing failed.
QString TestSketchAvr::writeFile(const QByteArray &bytes) {
    const QString path = m_dir->filePath(QStringLiteral("sequence.tvk"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestSketchAvr::writeSettings(const QList<Limits> &setUp) {
    const QString folder = m_dir->filePath(QStringLiteral("cfg/Tarvik"));
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/ORVN.reg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(registryText(setUp));
}

SketchRequest TestSketchAvr::requestFor(const QByteArray &bytes, int intervalMs, bool loop,
                                        const QList<Limits> &setUp) const {
    SketchRequest request;
    request.lines = sequenceLines(request.file.decode(bytes));
    request.intervalMs = intervalMs;
    request.loop = loop;
    for (const Limits &l : setUp) {
        request.channels.setLimits(l.channel, ChannelLimits{l.minimum, l.maximum, l.home});
        request.channels.setMotion(l.channel, ChannelMotion{l.speed, l.accel});
    }
    return request;
}

QString TestSketchAvr::exportAndBuild(const QString &name, const QStringList &options,
                                      const QString &file, const SketchRequest &request) {
    const QString folder = m_dir->filePath(name);
    const rig::Run exported = rig::run(QStringLiteral(ORVN16_PLAY_PATH),
                                       QStringList{QStringLiteral("--export-sketch"), folder} +
                                           options + QStringList{file},
                                       m_environment);
    if (exported.exitCode != 0) {
        qWarning("export failed: %s", exported.err.constData());
        return {};
    }
    const QString elf = m_dir->filePath(name + QStringLiteral(".elf"));
    // The sketch file bears the name of its folder, as the Arduino tools expect: "case" is
    // exported to case/case.ino.
    const QString failure =
        rig::buildSketch(folder + QLatin1Char('/') + name + QStringLiteral(".ino"), elf);
    if (!failure.isEmpty()) {
        qWarning("build failed: %s", qPrintable(failure));
        return {};
    }
    // The estimate that refuses what does not fit never promises less than the build takes.
    const rig::AvrSize size = rig::avrSize(elf);
    const SketchSize estimate = sketchSize(encodeSketch(sketchPlanOf(request)));
    // The first condition also catches the -1 that avrSize() returns when it could not read the
    // file. The estimate may be too high but never too low, otherwise a sketch could be accepted
    // that the board has no room for.
    if (size.flashBytes <= 0 || size.flashBytes > estimate.flashBytes ||
        size.ramBytes > estimate.ramBytes || !estimate.fits()) {
        qWarning("built %d bytes of flash and %d of RAM, estimated %d and %d", size.flashBytes,
                 size.ramBytes, estimate.flashBytes, estimate.ramBytes);
        return {};
    }
    return elf;
}

// What orvn16-play sends the virtual board for the file, up to `bytes` bytes when it loops.
QByteArray TestSketchAvr::playerWire(const QString &file, int intervalMs, bool loop,
                                     qsizetype bytes) {
    // The virtual board is local to this call, so each playing gets a fresh log, and the board has
    // to be running before the player because its pty path goes into the player's environment.
    KxSimProcess board(QStringLiteral(KXSIM_PATH));
    // The failure is returned in place of the wire, so it shows up in the caller's message about
    // what the player sent.
    if (!board.start({QStringLiteral("--pace"), QStringLiteral("9600")}))
        return "kxsim: " + board.errorText().toUtf8();
    m_environment.insert(QStringLiteral("KXLINK_COM%1").arg(boardPort), board.ptyPath());
    QStringList arguments{QStringLiteral("--quiet"), QStringLiteral("--port"),
                          QString::number(boardPort), QStringLiteral("--interval"),
                          QString::number(intervalMs)};
    if (loop)
        arguments << QStringLiteral("--loop");
    QProcess player;
    player.setProcessEnvironment(m_environment);
    player.start(QStringLiteral(ORVN16_PLAY_PATH), arguments << file);
    // Joins the log lines without separators, which gives back the stream of bytes to compare with
    // the plan. It is read anew at each call, as the log grows while the player runs.
    const auto wire = [&board] { return board.logLines().join(QString()).toLatin1(); };
    // A looping player does not end by itself. It is interrupted once enough bytes have arrived,
    // or after 60 s; qWait() keeps the event loop going meanwhile, so the board's output can come
    // in.
    if (loop) {
        QDeadlineTimer deadline(60000);
        while (wire().size() < bytes && !deadline.hasExpired())
            QTest::qWait(20);
        ::kill(pid_t(player.processId()), SIGINT);
    }
    player.waitForFinished(60000);
    // What was on the wire when the player ended still arrives.
    QByteArray logged = wire();
    // Ends after 300 ms without a new byte; each arrival starts the wait over. Returning as soon
    // as the player exits could lose the last texts.
    for (QDeadlineTimer settle(300); !settle.hasExpired(); QTest::qWait(20)) {
        if (wire() != logged) {
            logged = wire();
            settle.setRemainingTime(300);
        }
    }
    return logged;
}

void TestSketchAvr::checkTimes(const QList<SketchEvent> &events,
                               const QList<rig::UartText> &texts) {
    // eventTimes() gives back an empty list when the sketch's bytes differ from the plan, so that
    // is settled before any time is looked at.
    const QList<qint64> times = rig::eventTimes(events, texts);
    QVERIFY2(!times.isEmpty(), "the sketch's bytes are not the plan's");
    QVERIFY(times.front() >= 0);
    // Simulated time starts at reset and includes the sketch's start-up. Shifting by the first
    // event's delay leaves only the spacing between events to be judged.
    const qint64 start = times.front() - events.front().atUs;
    int checkedLines = 0;
    for (qsizetype k = 0; k < events.size(); ++k) {
        const SketchEvent &event = events.at(k);
        // Texts without a leading '#', and events beyond the end of the simulation, have no start
        // time to check.
        if (times.at(k) < 0)
            continue;
        const qint64 at = times.at(k) - start;
        if (event.kind == SketchEvent::Kind::Line) {
            // On the schedule, one interval after another, to the millisecond.
            QVERIFY2(qAbs(at - event.atUs) <= 1000, qPrintable(QStringLiteral("line %1 at %2 us, "
                                                                              "due at %3 us")
                                                                   .arg(event.line + 1)
                                                                   .arg(at)
                                                                   .arg(event.atUs)));
            ++checkedLines;
        } else if (event.kind == SketchEvent::Kind::Pose && k > 0 &&
                   events.at(k - 1).kind == SketchEvent::Kind::Step) {
            // After in-betweens, the exact pose is on the board when the line's time is up.
            const qint64 arrived = at + qint64(event.text.size() * byteUs);
            QVERIFY2(qAbs(arrived - event.lineEndUs) <= 10000,
                     qPrintable(QStringLiteral("line %1's pose arrived at %2 us, due at %3 us")
                                    .arg(event.line + 1)
                                    .arg(arrived)
                                    .arg(event.lineEndUs)));
        }
    }
    // Keeps the test from passing without having compared a single line.
    QVERIFY(checkedLines > 0);
}

void TestSketchAvr::playsAsThePlayer_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QList<Limits>>("setUp");

    QTest::newRow("plain lines") << QByteArray("#00P0500!\r\n#01P0600!\r\n#15P2500!\r\n") << 50
                                 << false << QList<Limits>{};
    QTest::newRow("a pose") << QByteArray(
                                   "#00P1500!#01P1500!#02P1500!#03P1500!#04P1500!#05P1000!\r\n"
                                   "#00P2100!#01P1200!#02P1900!#03P1300!#04P1500!#05P1800!\r\n"
                                   "#00P1500!#01P1600!\r\n")
                            << 100 << false << QList<Limits>{};
    // Each line but the first is stored as the commands that changed since the line before.
    QTest::newRow("poses changing a channel at a time, looping, with a text between")
        << QByteArray("#00P1500!#01P1500!#02P1500!\r\n#00P1500!#01P1700!#02P1500!\r\nhi\r\n"
                      "#00P1500!#01P1700!#02P0900!\r\n#00P2500!#01P1700!#02P0900!\r\n")
        << 60 << true << QList<Limits>{};
    QTest::newRow("empty lines and other texts")
        << QByteArray("#00P0500!\r\n\r\n\r\nhello there\r\n\r\n#01P0600!\r\n") << 40 << false
        << QList<Limits>{};
    // The second line lasts 300 ms at an interval of 100 ms, so the line after it has to wait
    // beyond its ordinary tick.
    QTest::newRow("a timed line outlasting its tick")
        << QByteArray("#00P0500!\r\n#00P1500!T300\r\n#01P1000!\r\n#02P1000!\r\n") << 100 << false
        << QList<Limits>{};
    QTest::newRow("a timed line shorter than its tick")
        << QByteArray("#00P0500!\r\n#00P1500!T40\r\n#01P1000!\r\n#02P1000!\r\n") << 100 << false
        << QList<Limits>{};
    // Both directions are cut: 2500 on channel 3 becomes 2000 and 0500 becomes 1000, while 1500 on
    // channel 12 becomes 900 and 0500 becomes 700.
    QTest::newRow("a clamped line, timed and plain")
        << QByteArray("#03P0500!\r\n#03P2500!T200\r\n#12P1500!\r\n#12P0500!\r\n") << 100 << false
        << QList<Limits>{{3, 1000, 2000, 1500}, {12, 700, 900, 800}};
    // The first round leaves channel 0 at 2500 and channel 1 at 1500, so from the second round on
    // the timed moves have other starting points, and other steps, than in the first.
    QTest::newRow("loop: the later rounds' moves start where the round before ended")
        << QByteArray("#00P0500!T150\r\n#00P2500!#01P0900!T250\r\n#01P1500!\r\n") << 100 << true
        << QList<Limits>{};
}

void TestSketchAvr::playsAsThePlayer() {
    QFETCH(QByteArray, file);
    QFETCH(int, interval);
    QFETCH(bool, loop);
    QFETCH(QList<Limits>, setUp);
    // The limits must be on disk before exportAndBuild() and playerWire() start the program, which
    // reads them from there.
    writeSettings(setUp);
    const QString path = writeFile(file);
    const SketchRequest request = requestFor(file, interval, loop, setUp);
    QStringList options{QStringLiteral("--interval"), QString::number(interval)};
    if (loop)
        options << QStringLiteral("--loop");
    const QString elf = exportAndBuild(QStringLiteral("case"), options, path, request);
    QVERIFY(!elf.isEmpty());

    // Three rounds, because a looping player is stopped in its third and its wire has to stay
    // within the plan.
    const QList<SketchEvent> events = sketchEvents(sketchPlanOf(request), 3);
    QVERIFY(!events.isEmpty());
    QString error;
    // The extra 400 ms leave room for the start-up and for the last text to go out. A looping
    // sketch may use them to begin a further round.
    const QList<rig::UartText> texts = rig::simulate(elf, events.last().atUs + 400000, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    checkTimes(events, texts);

    // The sketch sends the whole plan; the player the same, as far as its wire kept up.
    QByteArray planned;
    for (const SketchEvent &event : events)
        planned += event.text;
    const QByteArray sketchWire = rig::joined(texts);
    // Counts the bytes both have in common from the start. Agreement up to the shorter one is what
    // matters, as either may run longer when looping.
    qsizetype same = 0;
    while (same < sketchWire.size() && same < planned.size() && sketchWire[same] == planned[same])
        ++same;
    // A loop goes on past the rounds planned here.
    QVERIFY2(same == std::min(sketchWire.size(), planned.size()),
             qPrintable(QStringLiteral("from byte %1: sketch %2, plan %3")
                            .arg(same)
                            .arg(QString::fromLatin1(sketchWire.mid(same - 20, 80)),
                                 QString::fromLatin1(planned.mid(same - 20, 80)))));
    // Without a loop the sketch must also stop where the plan does, neither short nor with
    // anything more.
    if (!loop)
        QCOMPARE(sketchWire.size(), planned.size());
    // A looping player is stopped in its third round, which the plan still covers.
    qsizetype twoRounds = 0;
    for (const SketchEvent &event : sketchEvents(sketchPlanOf(request), 2))
        twoRounds += event.text.size();
    const QByteArray playerBytes = playerWire(path, interval, loop, twoRounds);
    // A player that sent next to nothing would match any plan, so a minimum is asked for first: a
    // third of the sketch's bytes when looping, otherwise at least one byte.
    QVERIFY2(playerBytes.size() > (loop ? sketchWire.size() / 3 : 0), playerBytes.constData());
    const QString differs =
        playerDiffers(loop ? events : sketchEvents(sketchPlanOf(request), 1), playerBytes, !loop);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

void TestSketchAvr::keepsTheSpeeds_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QList<Limits>>("setUp");
    QTest::addColumn<bool>("slowUart");
    QTest::addColumn<qint64>("clockStartUs"); // -1: from 0
    QTest::addColumn<qint64>("runUs");
    QTest::addColumn<bool>("posesOnTime");

    QTest::newRow("a ramp outlasting two lines of another channel")
        << QByteArray("#00P0500!\r\n#00P2000!\r\n#01P1000!\r\n#01P1200!\r\n") << 500 << false
        << QList<Limits>{{0, 500, 2500, 1500, 2000, 4000}} << false << qint64(-1) << qint64(3000000)
        << true;
    QTest::newRow("speed only, on a slow wire")
        << QByteArray("#00P0500!\r\n#00P1500!#01P0900!\r\n#00P1000!\r\n") << 300 << false
        << QList<Limits>{{0, 500, 2500, 1500, 1500, 0}} << true << qint64(-1) << qint64(2000000)
        << true;
    QTest::newRow("a timed line stretched for the speed, then a line on the clock")
        << QByteArray("#00P0500!\r\n#00P2000!T300\r\n#01P1000!\r\n") << 200 << false
        << QList<Limits>{{0, 500, 2500, 1500, 1500, 0}} << false << qint64(-1) << qint64(2600000)
        << true;
    QTest::newRow("a timed line stretched for the acceleration, on a slow wire")
        << QByteArray("#02P0800!\r\n#02P2200!#03P1000!T100\r\n#03P1400!\r\n") << 100 << false
        << QList<Limits>{{2, 500, 2500, 1500, 0, 3000}} << true << qint64(-1) << qint64(2800000)
        << true;
    QByteArray sixteen[2];
    QList<Limits> allSixteen;
    for (int channel = 0; channel < 16; ++channel) {
        sixteen[0] += "#" + QByteArray::number(channel).rightJustified(2, '0') + "P1000!";
        sixteen[1] += "#" + QByteArray::number(channel).rightJustified(2, '0') + "P1400!";
        allSixteen.append({channel, 500, 2500, 1500, 0, 50000});
    }
    QTest::newRow("sixteen channels in one text, acceleration only")
        << sixteen[0] + "\r\n" + sixteen[1] + "\r\n"
        << 100 << false << allSixteen << false << qint64(-1) << qint64(2500000) << true;
    // Three steps take longer on this wire than the interval: the governor sends what fits
    // between the lines rather than waiting for room that never comes.
    QList<Limits> three;
    for (int channel = 0; channel < 3; ++channel)
        three.append({channel, 500, 2500, 1500, 2000, 0});
    QTest::newRow("more steps due than fit between two lines")
        << QByteArray("#05P1500!#00P1000!#01P1000!#02P1000!\r\n#00P1400!#01P1400!#02P1400!\r\n") +
               QByteArray("\r\n").repeated(100)
        << 20 << false << three << false << qint64(-1) << qint64(1500000) << true;
    QTest::newRow("looping across the clock's wrap")
        << QByteArray("#00P0800!\r\n#00P2200!\r\n#00P1000!T200\r\n#05P1500!\r\n") << 1200 << true
        << QList<Limits>{{0, 500, 2500, 1500, 3000, 6000}} << false
        << qint64(0x100000000LL - 2500000) << qint64(6000000) << true;
    // Planned from where the ramp was headed, the timed line finds the joint still moving: the
    // governor brakes it first, so its pose comes late, but within the limits.
    QTest::newRow("a timed line takes over a ramp")
        << QByteArray("#00P0800!\r\n#00P2200!\r\n#00P1000!T200\r\n#05P1500!\r\n") << 300 << false
        << QList<Limits>{{0, 500, 2500, 1500, 3000, 6000}} << false << qint64(-1) << qint64(3000000)
        << false;
}

// What the simulated UART sends, judged as the board receives it: each governed channel's
// successive positions within its speed and acceleration, never one sent twice, each ending
// where the file's last position for it puts it; plain lines of ungoverned channels on the
// runner's clock (a timed line lasting its stretched time), and a timed line's governed
// channels at their pose when its time is up.
void TestSketchAvr::keepsTheSpeeds() {
    QFETCH(QByteArray, file);
    QFETCH(int, interval);
    QFETCH(bool, loop);
    QFETCH(QList<Limits>, setUp);
    QFETCH(bool, slowUart);
    QFETCH(qint64, clockStartUs);
    QFETCH(qint64, runUs);
    QFETCH(bool, posesOnTime);
    writeSettings(setUp);
    const QString path = writeFile(file);
    const SketchRequest request = requestFor(file, interval, loop, setUp);
    QStringList options{QStringLiteral("--interval"), QString::number(interval)};
    if (loop)
        options << QStringLiteral("--loop");
    const QString elf = exportAndBuild(QStringLiteral("governed"), options, path, request);
    QVERIFY(!elf.isEmpty());

    rig::SimulateOptions simulation;
    simulation.slowUart = slowUart;
    if (clockStartUs >= 0)
        simulation.clockStartUs = quint32(clockStartUs);
    QString error;
    const QList<rig::UartText> texts = rig::simulate(elf, runUs, &error, simulation);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<WirePosition> wire = wirePositions(texts);
    QVERIFY(!wire.isEmpty());

    QMap<int, int> lastTarget;
    for (const Limits &limits : setUp) {
        const QString breach = governorBreach(wire, limits);
        QVERIFY2(breach.isEmpty(), qPrintable(breach));
    }
    for (const QString &line : request.lines)
        for (const AddressedCommand &command : addressedCommands(line))
            lastTarget[command.channel] = command.position;
    if (!loop) {
        for (auto target = lastTarget.cbegin(); target != lastTarget.cend(); ++target) {
            qsizetype last = -1;
            for (qsizetype k = 0; k < wire.size(); ++k)
                if (wire.at(k).channel == target.key())
                    last = k;
            QVERIFY(last >= 0);
            QCOMPARE(wire.at(last).position, target.value());
        }
    }

    const auto governed = [&setUp](int channel) {
        return std::any_of(setUp.cbegin(), setUp.cend(),
                           [&](const Limits &l) { return l.channel == channel; });
    };
    const QList<SketchEvent> events = sketchEvents(sketchPlanOf(request), 2);
    const qint64 start = wire.front().atUs - events.front().atUs;
    qsizetype from = 0;
    int onTheClock = 0;
    for (const SketchEvent &event : events) {
        if (event.atUs + start > runUs - 100000)
            break;
        const QList<AddressedCommand> commands = addressedCommands(QString::fromLatin1(event.text));
        if (commands.isEmpty())
            continue;
        const auto free =
            std::find_if(commands.cbegin(), commands.cend(),
                         [&](const AddressedCommand &c) { return !governed(c.channel); });
        if (event.kind == SketchEvent::Kind::Line && free != commands.cend()) {
            from = findOnWire(wire, from, free->channel, free->position);
            QVERIFY2(from >= 0, event.text.constData());
            const qint64 at = wire.at(from).atUs - start;
            QVERIFY2(qAbs(at - event.atUs) <= 1000,
                     qPrintable(QStringLiteral("line %1 at %2 us, due at %3 us")
                                    .arg(event.line + 1)
                                    .arg(at)
                                    .arg(event.atUs)));
            ++onTheClock;
        } else if (event.kind == SketchEvent::Kind::Pose && posesOnTime) {
            for (const AddressedCommand &command : commands) {
                if (!governed(command.channel))
                    continue;
                const qsizetype k = findOnWire(wire, from, command.channel, command.position);
                QVERIFY2(k >= 0, event.text.constData());
                const qint64 arrived = wire.at(k).atUs - start + qint64(9 * byteUs);
                // Early by a few steps at most: a governor a step behind its in-betweens runs a
                // little past one it cannot slow down to, how far decided by where the loop's
                // timing puts its steps.
                QVERIFY2(arrived - event.lineEndUs <= 30000 && event.lineEndUs - arrived <= 50000,
                         qPrintable(QStringLiteral("line %1's channel %2 arrived at %3 us, due "
                                                   "at %4 us")
                                        .arg(event.line + 1)
                                        .arg(command.channel)
                                        .arg(arrived)
                                        .arg(event.lineEndUs)));
            }
        }
    }
    QVERIFY(onTheClock > 0 || setUp.size() == 16);
}

// On a wire 10 % slower than the baud rate the steps were planned for, a timed line still lasts
// its time: steps that come due while the wire is busy go out merged, the exact pose arrives
// when the line's time is up, and the next line goes on the clock.
void TestSketchAvr::slowWireKeepsTheClock() {
    const QByteArray file("#00P0500!#01P2500!\r\n#00P2500!#01P0500!T800\r\n#02P1000!\r\n");
    writeSettings({});
    const QString path = writeFile(file);
    const SketchRequest request = requestFor(file, 100, false, {});
    const QString elf =
        exportAndBuild(QStringLiteral("slow"), {"--interval", "100"}, path, request);
    QVERIFY(!elf.isEmpty());
    QString error;
    rig::SimulateOptions slow;
    slow.slowUart = true;
    const QList<rig::UartText> texts = rig::simulate(elf, 1500000, &error, slow);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<WirePosition> wire = wirePositions(texts);
    QVERIFY(wire.size() > 3);
    const qint64 start = wire.front().atUs;
    // The next line, on the clock: the timed line starts at 100 ms and lasts 800. It follows the
    // pose, handed over to arrive at 900 ms at the baud rate, and the last in-between before it:
    // on this wire each takes a tenth longer, 1.9 ms, which is all the next line may be late.
    const qsizetype next = findOnWire(wire, 0, 2, 1000);
    QVERIFY(next > 0);
    QVERIFY2(qAbs(wire.at(next).atUs - start - 900000) <= 1000 + 2 * 1875,
             qPrintable(QString::number(wire.at(next).atUs - start)));
    // The exact pose just before it, each channel on its target once.
    const qsizetype pose = findOnWire(wire, 0, 0, 2500);
    QVERIFY(pose > 0 && wire.at(pose + 1).channel == 1 && wire.at(pose + 1).position == 500);
    QCOMPARE(pose + 2, next);
    const qint64 arrived = wire.at(pose + 1).atUs - start + qint64(9 * byteUs * 1.1);
    QVERIFY2(qAbs(arrived - 900000) <= 12000, qPrintable(QString::number(arrived)));
}

// The longest file of one-command lines the exporter takes builds within an Uno's flash and
// plays; one line more is refused with the figures and nothing written.
// A governed channel's position that the governor holds back (the channel is already there)
// still ends a frame the text before left open, as the position's "#" did: the board never
// joins "#03P15" to the "00!" after it into a command the file does not hold. Judged on the
// bytes run together, as a board reads them when the lines come closer than its idle gap.
void TestSketchAvr::heldPositionEndsAnOpenFrame() {
    const QByteArray file("#00P1000!\r\n#03P15\r\n#00P1000!\r\n00!\r\n#01P0900!\r\n");
    const QList<Limits> setUp{{0, 500, 2500, 1500, 1000, 0}};
    writeSettings(setUp);
    const QString path = writeFile(file);
    const SketchRequest request = requestFor(file, 10, false, setUp);
    const QString elf = exportAndBuild(QStringLiteral("held"), {"--interval", "10"}, path, request);
    QVERIFY(!elf.isEmpty());
    QString error;
    const QList<rig::UartText> texts = rig::simulate(elf, 200000, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray wire = rig::joined(texts);
    QVERIFY2(wire.endsWith("#01P0900!"), wire.constData());
    for (const AddressedCommand &command : addressedCommands(QString::fromLatin1(wire)))
        QVERIFY2(command.channel != 3, wire.constData());
}

// The longest file of one-command lines the exporter takes builds within an Uno's flash and
// plays; one line more is refused with the figures and nothing written.
void TestSketchAvr::largestThatFits() {
    // The most lines that fit, by halves.
    const auto fits = [](int count) {
        SketchRequest request;
        // The plan takes lines without their line end, so the two bytes "\r\n" are cut off; the
        // file written below keeps them.
        for (int k = 0; k < count; ++k)
            request.lines << QString::fromLatin1(commandFor(k).chopped(2));
        return sketchSize(encodeSketch(sketchPlanOf(request))).fits();
    };
    int low = 1;
    int high = 20000;
    // `low` fits and `high` does not, and each round moves one of them to the middle, the first
    // time to 10000. When they are neighbours, `low` is the largest count that fits and `high` the
    // first that does not.
    while (high - low > 1)
        (fits((low + high) / 2) ? low : high) = (low + high) / 2;
    SketchRequest request;
    QByteArray file;
    for (int k = 0; k < low; ++k) {
        file += commandFor(k);
        request.lines << QString::fromLatin1(commandFor(k).chopped(2));
    }
    // Makes sure the search found a real limit and did not stay at its starting value of 1.
    QVERIFY(request.lines.size() > 2000);
    // Must equal the --interval passed to the export below. A command takes about 9.4 ms on the
    // wire, so at 20 ms each line is sent before the next is due.
    request.intervalMs = 20;
    const QString path = writeFile(file);
    writeSettings({});
    const QString elf =
        exportAndBuild(QStringLiteral("largest"), {"--interval", "20"}, path, request);
    QVERIFY(!elf.isEmpty());
    QVERIFY(rig::avrSize(elf).flashBytes <= unoFlashBytes);
    // The first lines are enough to see the sequence read right from far into flash.
    QList<SketchEvent> events = sketchEvents(sketchPlanOf(request), 1).mid(0, 50);
    QString error;
    // The 20 ms added are one interval: enough for the fiftieth command to finish, but over before
    // the fifty-first is due, which is why exactly 50 times 9 bytes are expected.
    const QList<rig::UartText> texts = rig::simulate(elf, events.last().atUs + 20000, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    checkTimes(events, texts);
    QCOMPARE(rig::joined(texts).size(), 50 * 9);

    // `low` lines are numbered from 0, so this adds the next in the series. The call overwrites
    // the file that was just exported, which is no longer needed.
    const QString tooLong = writeFile(file + commandFor(int(request.lines.size())));
    const QString folder = m_dir->filePath(QStringLiteral("tooLong"));
    const rig::Run refused =
        rig::run(QStringLiteral(ORVN16_PLAY_PATH),
                 {QStringLiteral("--export-sketch"), folder, tooLong}, m_environment);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("does not fit an Arduino Uno") &&
                 refused.err.contains(QByteArray::number(unoFlashBytes)),
             refused.err.constData());
    // The refusal has to come before the folder is made, so that no half-written sketch is left
    // behind.
    QVERIFY(!QFileInfo::exists(folder));
}

// The sketch shipped as an example is only built and measured here, not run, so this shows that it
// compiles against the same core and fits the flash.
void TestSketchAvr::exampleBuilds() {
    const QString elf = m_dir->filePath(QStringLiteral("example.elf"));
    const QString failure = rig::buildSketch(
        QStringLiteral(ORVN_SOURCE_DIR "/examples/arm-pick-and-place/arm-pick-and-place.ino"), elf);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(rig::avrSize(elf).flashBytes <= unoFlashBytes);
}

// No widgets are used, so a plain QCoreApplication will do and no display is needed; the event
// loop it brings serves the processes and qWait().
QTEST_GUILESS_MAIN(TestSketchAvr)
#include "test_sketch_avr.moc"
