// The virtual board's logic without a pty: text splitting, commands, log lines, options.
#include "Board.h"
#include "FrameSplitter.h"
#include "PacedWire.h"
#include "SimOptions.h"

#include <QTest>

using namespace std::chrono_literals;
using kxsim::FrameSplitter;

// One arrival of bytes: the bytes and the milliseconds since the previous one.
struct Arrival {
    QByteArray bytes;
    int afterMs;
};
// Makes the list a meta type, the form in which addColumn() and QFETCH carry a column's value.
Q_DECLARE_METATYPE(QList<Arrival>)

// What happens on the paced wire's pty, at a millisecond. Besides these the board wakes when
// each byte arrives and looks at the pty, unless it is stalled then.
struct PtyEvent {
    // Write appends to the pty and SenderDiscards empties it. BoardStalls only records its
    // interval, which holds back later wake-ups, and BoardReads is the only event that moves bytes
    // from the pty onto the wire.
    enum Kind { Write, BoardReads, BoardStalls, SenderDiscards };
    int atMs;
    Kind kind;
    QByteArray bytes = {}; // Write only
    // Exclusive: a stall at 4 until 7 suppresses wake-ups from 4 up to but not including 7.
    int untilMs = 0;       // BoardStalls only
};
Q_DECLARE_METATYPE(QList<PtyEvent>)

namespace {

// The pty as the paced wire sees it, on a clock the test sets.
class FakePty : public kxsim::PacedWire::Source {
public:
    std::size_t waiting() const override { return std::size_t(m_bytes.size()); }
    // Hands out the oldest bytes first and removes them, at most `size` at a time. With nothing
    // waiting it returns -1 rather than 0, as a non-blocking read does.
    long read(char *buffer, std::size_t size) override {
        const qsizetype count = std::min<qsizetype>(m_bytes.size(), qsizetype(size));
        std::copy_n(m_bytes.constData(), count, buffer);
        m_bytes.remove(0, count);
        return count > 0 ? long(count) : -1;
    }
    // This clock stands still between events. pacedWire() sets it to an event's time before
    // replaying the wake-ups that lead up to it, so those get their own, earlier time as an
    // argument.
    kxsim::PacedWire::Clock::time_point now() const override { return m_now; }

    QByteArray m_bytes;
    kxsim::PacedWire::Clock::time_point m_now;
};

} // namespace

// Qt Test calls each slot ending in _data first and then runs its namesake once per row. Every run
// builds its own splitter, wire, board or options, so no row depends on another.
class TestKxsimCore : public QObject {
    Q_OBJECT

private slots:
    void splitter_data();
    void splitter();
    void splitterCapsLongTexts();
    void pacedWire_data();
    void pacedWire();
    void parseCommand_data();
    void parseCommand();
    void boardAppliesCommandsAndAnswersProbe();
    void logLine_data();
    void logLine();
    void options_data();
    void options();
};

void TestKxsimCore::splitter_data() {
    QTest::addColumn<QList<Arrival>>("arrivals");
    QTest::addColumn<QStringList>("texts");

    // Must equal the 20ms that splitter() uses, since the rows below probe both sides of that
    // limit.
    const int gap = 20;
    QTest::newRow("one command") << QList<Arrival>{{"#03P1500!", 0}} << QStringList{"#03P1500!"};
    QTest::newRow("commands back to back in one read")
        << QList<Arrival>{{"#03P1500!#04P0500!#15P2500!", 0}}
        << QStringList{"#03P1500!", "#04P0500!", "#15P2500!"};
    QTest::newRow("command split over reads")
        << QList<Arrival>{{"#03P", 0}, {"15", 5}, {"00!", 5}} << QStringList{"#03P1500!"};
    QTest::newRow("garbage, then a command")
        << QList<Arrival>{{"hello#03P1500!", 0}} << QStringList{"hello", "#03P1500!"};
    // Only the command comes out of feed(). "xyz" has no end mark, so it appears when splitter()
    // lets the gap expire.
    QTest::newRow("command, then garbage ended by the gap")
        << QList<Arrival>{{"#03P1500!xyz", 0}} << QStringList{"#03P1500!", "xyz"};
    QTest::newRow("garbage within the gap stays one text")
        << QList<Arrival>{{"ab", 0}, {"cd", gap - 1}} << QStringList{"abcd"};
    // The limit itself counts as passed: 19 ms keeps "ab" and "cd" together, 20 ms parts them. As
    // splitter() does not call expire() between arrivals, feed() has to end the old text before it
    // takes the new bytes.
    QTest::newRow("garbage across the gap is two texts")
        << QList<Arrival>{{"ab", 0}, {"cd", gap}} << QStringList{"ab", "cd"};
    QTest::newRow("unfinished frame ended by a new frame")
        << QList<Arrival>{{"#03P15#04P0500!", 0}} << QStringList{"#03P15", "#04P0500!"};
    // Once the gap has ended the frame, the late "00!" does not complete it. It starts a text of
    // its own, outside any frame, so its '!' ends nothing and the final expiry delivers it.
    QTest::newRow("unfinished frame ended by the gap")
        << QList<Arrival>{{"#03P15", 0}, {"00!", gap + 5}} << QStringList{"#03P15", "00!"};
    QTest::newRow("'!' outside a frame is plain text")
        << QList<Arrival>{{"hi!there", 0}} << QStringList{"hi!there"};
    QTest::newRow("probe") << QList<Arrival>{{"#?!", 0}} << QStringList{"#?!"};
    // A read without bytes must not open a text, or the expiry at the end would deliver an empty
    // string.
    QTest::newRow("empty reads give nothing") << QList<Arrival>{{"", 0}, {"", 50}} << QStringList{};
    QTest::newRow("line ends are bytes like others")
        << QList<Arrival>{{"a\r\nb#00P0500!\n", 0}} << QStringList{"a\r\nb", "#00P0500!", "\n"};
}

void TestKxsimCore::splitter() {
    QFETCH(QList<Arrival>, arrivals);
    QFETCH(QStringList, texts);

    FrameSplitter splitter(20ms);
    // Time is simulated: it starts at the clock's epoch and advances only by each row's afterMs,
    // so nothing sleeps and the limits are exact to the millisecond.
    FrameSplitter::Clock::time_point now{};
    QStringList got;
    for (const Arrival &arrival : arrivals) {
        now += std::chrono::milliseconds(arrival.afterMs);
        for (const std::string &text : splitter.feed(arrival.bytes.toStdString(), now))
            got << QString::fromStdString(text);
    }
    // What is left ends exactly when the gap has passed.
    QVERIFY(!splitter.expire(now + 19ms));
    // Rows that end in a complete command have nothing left here, so an empty result is allowed.
    // The comparison of the texts catches a missing one.
    if (auto text = splitter.expire(now + 20ms))
        got << QString::fromStdString(*text);
    // With the last text gone no deadline may remain, and flush() must find nothing, which shows
    // that `got` holds everything that was fed.
    QVERIFY(!splitter.deadline());
    QVERIFY(!splitter.flush());
    QCOMPARE(got, texts);
}

void TestKxsimCore::splitterCapsLongTexts() {
    FrameSplitter splitter(20ms);
    const std::string garbage(FrameSplitter::maxText + 10, 'x');
    // A text that reaches maxText is handed out at once, without waiting for the gap. The other 10
    // bytes begin a new text, which flush() returns.
    const std::vector<std::string> texts = splitter.feed(garbage, {});
    QCOMPARE(texts.size(), size_t(1));
    QCOMPARE(texts.front().size(), FrameSplitter::maxText);
    QCOMPARE(splitter.flush().value_or(""), std::string(10, 'x'));
}

void TestKxsimCore::pacedWire_data() {
    // A byte takes 1 ms on the wire; the board holds at most 4 ms of it.
    QTest::addColumn<QList<PtyEvent>>("events");
    QTest::addColumn<QList<int>>("arrivalsMs"); // of every byte handed to the board, in order
    // The soonest each can have arrived, from when the board last saw the pty without it.
    QTest::addColumn<QList<int>>("soonestMs");
    QTest::addColumn<QByteArray>("delivered"); // what the board was handed
    // One entry for each BoardReads event, in order.
    QTest::addColumn<QList<int>>("leftInPty"); // after each read

    using E = PtyEvent;
    QTest::newRow("a burst arrives back to back")
        << QList<E>{{0, E::Write, "abc"}, {0, E::BoardReads, {}}} << QList<int>{1, 2, 3}
        << QList<int>{1, 2, 3} << QByteArray("abc") << QList<int>{0};
    // The wire runs dry at 2 and the write at 10 starts it again, giving 11 and 12. The board last
    // saw the pty empty at its wake-up at 2, so "cd" could have arrived from 3 and 4 on.
    QTest::newRow("a write after an idle wire starts at its write")
        << QList<E>{{0, E::Write, "ab"},
                    {0, E::BoardReads, {}},
                    {10, E::Write, "cd"},
                    {10, E::BoardReads, {}}}
        << QList<int>{1, 2, 11, 12} << QList<int>{1, 2, 3, 4} << QByteArray("abcd")
        << QList<int>{0, 0};
    // "c" is written at 1 while "b" occupies the wire until 2, so it arrives at 3 and not at 2.
    QTest::newRow("a write while the wire is busy follows it")
        << QList<E>{{0, E::Write, "ab"},
                    {0, E::BoardReads, {}},
                    {1, E::Write, "c"},
                    {1, E::BoardReads, {}}}
        << QList<int>{1, 2, 3} << QList<int>{1, 2, 3} << QByteArray("abc") << QList<int>{0, 0};
    // A sender that writes on its own wire clock: a late wake-up of the board shifts only what
    // was written after the board saw the wire idle, the next write is on time again.
    QTest::newRow("a late wake-up shifts only what was written during it")
        << QList<E>{{0, E::Write, "ab"},    {0, E::BoardReads, {}}, {4, E::BoardStalls, {}, 7},
                    {4, E::Write, "cd"},    {7, E::BoardReads, {}}, {10, E::Write, "ef"},
                    {10, E::BoardReads, {}}}
        << QList<int>{1, 2, 8, 9, 11, 12} << QList<int>{1, 2, 3, 4, 10, 11} << QByteArray("abcdef")
        << QList<int>{0, 0, 0};
    // Written while the wire was busy, found only after it ran dry: the board woke late, the
    // bytes waited, the wire never paused (else its stamps would lag the sender for good).
    QTest::newRow("a late wake-up keeps what waited back to back")
        << QList<E>{{0, E::Write, "ab"},    {0, E::BoardReads, {}}, {1, E::BoardStalls, {}, 7},
                    {1, E::Write, "cd"},    {7, E::BoardReads, {}}, {10, E::Write, "ef"},
                    {10, E::BoardReads, {}}}
        << QList<int>{1, 2, 3, 4, 11, 12} << QList<int>{1, 2, 3, 4, 8, 9} << QByteArray("abcdef")
        << QList<int>{0, 0, 0};
    // Beyond the horizon bytes stay in the pty; read late, they still follow the wire, since
    // they were there all along.
    QTest::newRow("bytes left beyond the horizon keep the wire busy")
        << QList<E>{{0, E::Write, "abcdef"},
                    {0, E::BoardReads, {}},
                    {1, E::BoardStalls, {}, 9},
                    {9, E::BoardReads, {}}}
        << QList<int>{1, 2, 3, 4, 5, 6} << QList<int>{1, 2, 3, 4, 5, 6} << QByteArray("abcdef")
        << QList<int>{2, 0};
    // The first read takes four bytes, as many as 4 ms holds, and leaves "ef", which is then
    // discarded. The wake-ups up to 4 see the pty empty, so "gh" is timed from its own write at
    // 20, and its soonest times count from 4.
    QTest::newRow("bytes the sender discarded do not date later writes")
        << QList<E>{{0, E::Write, "abcdef"},
                    {0, E::BoardReads, {}},
                    {1, E::SenderDiscards, {}},
                    {20, E::Write, "gh"},
                    {20, E::BoardReads, {}}}
        << QList<int>{1, 2, 3, 4, 21, 22} << QList<int>{1, 2, 3, 4, 5, 6} << QByteArray("abcdgh")
        << QList<int>{2, 0};
}

// Replays a row's events in simulated time. Before each event the board wakes for the bytes due
// earlier, then the event acts on the pty or the wire. Bytes handed to the board are collected
// with both their times and compared at the end.
void TestKxsimCore::pacedWire() {
    QFETCH(QList<PtyEvent>, events);
    QFETCH(QList<int>, arrivalsMs);
    QFETCH(QList<int>, soonestMs);
    QFETCH(QByteArray, delivered);
    QFETCH(QList<int>, leftInPty);

    using Clock = kxsim::PacedWire::Clock;
    // Only a reference point: results are compared as milliseconds after it, and the test never
    // waits for real time to pass.
    const Clock::time_point start = Clock::now();
    kxsim::PacedWire wire(1ms, 4ms);
    FakePty pty;
    QByteArray handed;
    QList<int> got;
    QList<int> soonest;
    QList<int> left;
    const auto at = [start](int ms) { return start + std::chrono::milliseconds(ms); };
    QList<std::pair<int, int>> stalls;
    const auto stalled = [&](Clock::time_point t) {
        return std::any_of(stalls.begin(), stalls.end(), [&](const std::pair<int, int> &stall) {
            return t >= at(stall.first) && t < at(stall.second);
        });
    };
    const auto handOver = [&](const kxsim::PacedWire::Byte &byte, Clock::time_point now) {
        // Nothing is handed over before it arrives.
        QVERIFY(byte.arrival <= now);
        handed += byte.value;
        got << int(std::chrono::round<std::chrono::milliseconds>(byte.arrival - start).count());
        soonest << int(std::chrono::round<std::chrono::milliseconds>(byte.soonest - start).count());
        // A failed QVERIFY in this lambda marks the test as failed but leaves only the lambda, so
        // the replay goes on.
        QVERIFY(byte.soonest <= byte.arrival);
    };
    // The board wakes at each arrival before `until` and looks at the pty.
    const auto wakeOnTime = [&](Clock::time_point until) {
        // An arrival exactly at `until` is left to the event at that time. A stalled arrival ends
        // the loop, so it and the bytes behind it wait for the next BoardReads.
        while (wire.nextArrival() && *wire.nextArrival() < until && !stalled(*wire.nextArrival())) {
            // Copied before popping, because popping moves nextArrival() on to the next byte.
            const Clock::time_point wake = *wire.nextArrival();
            while (const auto byte = wire.popArrived(wake))
                handOver(*byte, wake);
            // Tells the wire what the pty holds at this moment. Seeing it empty here is what later
            // bounds the soonest arrival of new bytes.
            wire.watch(pty, wake);
        }
    };
    // The board looks at its pty when it starts.
    wire.watch(pty, start);
    for (const PtyEvent &event : events) {
        pty.m_now = at(event.atMs);
        // Has to come before the event is applied, or the earlier wake-ups would already see bytes
        // that are written only now.
        wakeOnTime(pty.m_now);
        switch (event.kind) {
        case PtyEvent::Write:
            pty.m_bytes += event.bytes;
            break;
        case PtyEvent::SenderDiscards:
            // Bytes the wire has already read are past recall and still arrive.
            pty.m_bytes.clear();
            break;
        case PtyEvent::BoardStalls:
            stalls << std::pair{event.atMs, event.untilMs};
            break;
        case PtyEvent::BoardReads:
            // Takes what is due before reading more, including bytes whose wake-ups a stall
            // suppressed.
            while (const auto byte = wire.popArrived(pty.m_now))
                handOver(*byte, pty.m_now);
            // Every BoardReads in the table therefore needs bytes waiting in the pty.
            QVERIFY(wire.readFrom(pty, pty.m_now) > 0);
            left << int(pty.waiting());
            // What waited since before the stall has arrived by now.
            while (const auto byte = wire.popArrived(pty.m_now))
                handOver(*byte, pty.m_now);
            break;
        }
    }
    // Lets all bytes still on the wire arrive. It does not call readFrom(), so bytes left in the
    // pty stay there. In the first row all three bytes are handed over here.
    wakeOnTime(Clock::time_point::max());
    QCOMPARE(got, arrivalsMs);
    QCOMPARE(soonest, soonestMs);
    QCOMPARE(handed, delivered);
    QCOMPARE(left, leftInPty);
}

void TestKxsimCore::parseCommand_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("channel"); // -1: not a command
    // Not compared when the channel is -1.
    QTest::addColumn<int>("position");
    QTest::newRow("design example") << QByteArray("#03P1500!") << 3 << 1500;
    QTest::newRow("lowest") << QByteArray("#00P0500!") << 0 << 500;
    QTest::newRow("highest") << QByteArray("#15P2500!") << 15 << 2500;
    QTest::newRow("channel 16") << QByteArray("#16P1500!") << -1 << 0;
    QTest::newRow("position 499") << QByteArray("#03P0499!") << -1 << 0;
    QTest::newRow("position 2501") << QByteArray("#03P2501!") << -1 << 0;
    QTest::newRow("one-digit channel") << QByteArray("#3P1500!") << -1 << 0;
    QTest::newRow("three-digit position") << QByteArray("#03P500!") << -1 << 0;
    QTest::newRow("lower-case p") << QByteArray("#03p1500!") << -1 << 0;
    // "+500" has the right length and would pass a lenient number conversion, so each character
    // must be a digit.
    QTest::newRow("sign in the number") << QByteArray("#03P+500!") << -1 << 0;
    QTest::newRow("line end after it") << QByteArray("#03P1500!\r") << -1 << 0;
    QTest::newRow("probe") << QByteArray("#?!") << -1 << 0;
    QTest::newRow("empty") << QByteArray("") << -1 << 0;
}

void TestKxsimCore::parseCommand() {
    QFETCH(QByteArray, text);
    QFETCH(int, channel);
    QFETCH(int, position);
    const auto command = kxsim::parseCommand(text.toStdString());
    // A rejected text gives an empty result, not a command with special values.
    QCOMPARE(command.has_value(), channel >= 0);
    if (command) {
        QCOMPARE(command->channel, channel);
        QCOMPARE(command->position, position);
    }
}

void TestKxsimCore::boardAppliesCommandsAndAnswersProbe() {
    // One board serves the whole test, so the order matters: each check builds on the moves before
    // it.
    kxsim::Board board;
    for (int channel = 0; channel < 16; ++channel)
        QCOMPARE(board.position(channel), 1500);

    QCOMPARE(board.handle("#?!").action, kxsim::Board::Action::Probe);
    const auto moved = board.handle("#03P0700!");
    QCOMPARE(moved.action, kxsim::Board::Action::Moved);
    QCOMPARE(moved.channel, 3);
    QCOMPARE(moved.from, 1500);
    QCOMPARE(moved.to, 700);
    // An out-of-range position is dropped, not clamped to 2500. Channel 3 is still at 700 below.
    QCOMPARE(board.handle("#03P2600!").action, kxsim::Board::Action::Ignored);
    QCOMPARE(board.handle("hello").action, kxsim::Board::Action::Ignored);
    QCOMPARE(board.position(3), 700);
    // `from` is the position before this command, 700, and not the initial 1500.
    QCOMPARE(board.handle("#03P2500!").from, 700);
    QCOMPARE(board.position(3), 2500);
    QCOMPARE(board.position(4), 1500);
}

void TestKxsimCore::logLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("command as is") << QByteArray("#03P1500!") << QByteArray("#03P1500!");
    QTest::newRow("spaces kept") << QByteArray(" a b ") << QByteArray(" a b ");
    QTest::newRow("line ends and tab") << QByteArray("a\r\n\tb") << QByteArray("a\\r\\n\\tb");
    // Doubling the backslash keeps the log unambiguous: a typed backslash and n differ from a real
    // line feed, which is logged as \n.
    QTest::newRow("backslash") << QByteArray("a\\n") << QByteArray("a\\\\n");
    QTest::newRow("other control bytes")
        << QByteArray("\x01\x1b\x7f", 3) << QByteArray("\\x01\\x1B\\x7F");
    // The length is given because a QByteArray made from a plain C string would end at the NUL.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    QTest::newRow("8-bit bytes kept")
        << QByteArray("\xb2\xe2\xca\xd4") << QByteArray("\xb2\xe2\xca\xd4");
}

void TestKxsimCore::logLine() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, line);
    QCOMPARE(QByteArray::fromStdString(kxsim::logLine(text.toStdString())), line);
}

void TestKxsimCore::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // part of the message; empty: accepted
    // In the rows that expect an error, this and the pace are not compared.
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<long>("pace");
    QTest::newRow("none") << QStringList{} << "" << 20 << 0L;
    // Covers both spellings, a value as the next argument and one after '='.
    QTest::newRow("all") << QStringList{"--link", "/tmp/b", "--log=/tmp/l", "-v", "--pace", "9600"}
                         << "" << 20 << 9600L;
    // With 10 bits to a byte, 300 baud needs about 33 ms per byte, so a 20 ms gap would pass
    // between bytes sent back to back. The expected 100 ms is three byte times.
    QTest::newRow("slow pace lengthens the gap")
        << QStringList{"--pace", "300"} << "" << 100 << 300L;
    // A gap given explicitly wins, even when it is shorter than a byte at this pace.
    QTest::newRow("gap given") << QStringList{"--gap", "5", "--pace", "300"} << "" << 5 << 300L;
    QTest::newRow("pace not a number") << QStringList{"--pace", "fast"} << "--pace" << 0 << 0L;
    // Zero is what the option holds when no pace is given, but it is refused as an argument.
    QTest::newRow("pace zero") << QStringList{"--pace", "0"} << "--pace" << 0 << 0L;
    QTest::newRow("pace trailing text") << QStringList{"--pace=9600x"} << "--pace" << 0 << 0L;
    QTest::newRow("link without path") << QStringList{"--link"} << "--link" << 0 << 0L;
    QTest::newRow("unknown") << QStringList{"--bogus"} << "--bogus" << 0 << 0L;
}

void TestKxsimCore::options() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(int, gapMs);
    QFETCH(long, pace);

    std::vector<std::string> storage{"kxsim"};
    for (const QString &argument : arguments)
        storage.push_back(argument.toStdString());
    // Points into `storage`, so it is filled only once that is complete: a later push_back could
    // move the strings and leave the pointers dangling.
    std::vector<char *> argv;
    for (std::string &argument : storage)
        argv.push_back(argument.data());

    kxsim::SimOptions options;
    const QString message =
        QString::fromStdString(kxsim::parseOptions(int(argv.size()), argv.data(), options));
    // An error row ends here, since the options are only checked after a successful parse.
    if (!error.isEmpty()) {
        QVERIFY2(message.contains(error), qPrintable(message));
        return;
    }
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QCOMPARE(options.idleGap().count(), gapMs);
    QCOMPARE(options.paceBaud, pace);
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestKxsimCore)
#include "test_kxsim_core.moc"
