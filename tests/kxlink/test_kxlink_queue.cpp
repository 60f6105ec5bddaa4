// The link library's send queue: latest position per channel wins, nothing else moves.
#include "SendQueue.h"

#include <QTest>

using kxlink::SendQueue;

namespace {

// Everything the queue would hand over, piece by piece.
QList<QByteArray> drain(SendQueue &queue, qint64 piece) {
    // Each pass relies on take() handing over at least one byte, so piece must be above zero or
    // the loop would not end. The queue is left empty, which lets callers check bytes()
    // afterwards.
    QList<QByteArray> pieces;
    while (!queue.isEmpty())
        pieces << queue.take(piece);
    return pieces;
}

} // namespace

// Qt Test runs the private slots and feeds a slot from the rows of the slot with the same name
// plus _data, so the two must be renamed together. Every test builds its own queue, so no state
// carries over between rows or tests.
class TestKxlinkQueue : public QObject {
    Q_OBJECT
private slots:
    // Rows give the texts in push order and the exact byte stream expected once the queue is
    // drained.
    void merging_data() {
        QTest::addColumn<QByteArrayList>("pushed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("same channel: the newest replaces the waiting one")
            << QByteArrayList{"#03P1000!", "#03P1100!", "#03P1200!"} << QByteArray("#03P1200!");
        // Appending the new command instead of overwriting the waiting one would send channel 04
        // first and give #04P0600!#03P1200!#05P0700!.
        QTest::newRow("replaced in place, other channels keep their order")
            << QByteArrayList{"#03P1000!", "#04P0600!", "#03P1200!", "#05P0700!"}
            << QByteArray("#03P1200!#04P0600!#05P0700!");
        // Overwriting the first command here would move the 1200 position ahead of hello, which
        // was pushed before it.
        QTest::newRow("typed text is a barrier: nothing merges across it")
            << QByteArrayList{"#03P1000!", "hello", "#03P1200!"}
            << QByteArray("#03P1000!hello#03P1200!");
        // The search for a command to replace stops at hello: 1300 takes the place of 1200, while
        // 1000 on the far side is untouched.
        QTest::newRow("merging goes on after the barrier")
            << QByteArrayList{"#03P1000!", "hello", "#03P1200!", "#03P1300!"}
            << QByteArray("#03P1000!hello#03P1300!");
        QTest::newRow("typed texts are never merged")
            << QByteArrayList{"abc", "abc"} << QByteArray("abcabc");
        QTest::newRow("the probe is never merged")
            << QByteArrayList{"#?!", "#?!"} << QByteArray("#?!#?!");
        // A text that is not a valid command also acts as a barrier, so 1200 does not replace 1000
        // even though both are valid and on the same channel.
        QTest::newRow("out of range position: not a command, not merged")
            << QByteArrayList{"#03P1000!", "#03P2600!", "#03P1200!"}
            << QByteArray("#03P1000!#03P2600!#03P1200!");
        QTest::newRow("channel 16 does not exist: not merged")
            << QByteArrayList{"#16P1000!", "#16P1200!"} << QByteArray("#16P1000!#16P1200!");
        // The whole text must be one command to merge. Channel 03 appears in both texts, yet the
        // later command is queued as new.
        QTest::newRow("two commands in one text are typed text")
            << QByteArrayList{"#03P1000!#04P1000!", "#03P1200!"}
            << QByteArray("#03P1000!#04P1000!#03P1200!");
        // The two extra bytes turn the middle text into a barrier, so it neither replaces 1000 nor
        // is replaced by 1200, and its line end is sent as typed.
        QTest::newRow("a command with a line end is typed text")
            << QByteArrayList{"#03P1000!", "#03P1100!\r\n", "#03P1200!"}
            << QByteArray("#03P1000!#03P1100!\r\n#03P1200!");
    }
    void merging() {
        QFETCH(QByteArrayList, pushed);
        QFETCH(QByteArray, sent);
        SendQueue queue;
        for (const QByteArray &text : pushed)
            queue.push(text);
        // The byte count has to shrink with merging: in the first row 27 bytes are pushed but 9
        // are counted.
        QCOMPARE(queue.bytes(), sent.size());
        // The pieces are joined because only the order and content of the stream matter here, not
        // where take() splits it.
        QCOMPARE(drain(queue, 9).join(), sent);
        QCOMPARE(queue.bytes(), 0);
    }

    // take() cuts purely by byte count, unlike takePiece(). The 19 typed bytes come out as 9, 9
    // and 1, with words split wherever the limit falls.
    void piecesFollowTheLimit() {
        SendQueue queue;
        queue.push("#00P0500!");
        queue.push("a longer typed text");
        const QList<QByteArray> pieces = drain(queue, 9);
        QCOMPARE(pieces, (QList<QByteArray>{"#00P0500!", "a longer ", "typed tex", "t"}));
    }

    // Pieces for the wire never end inside a frame: the link thread may pause between two
    // pieces, and the board must never see a pause inside a command.
    void piecesNeverCutAFrame_data() {
        // Every row is read with a limit of 9 bytes, the length of one position command, so the
        // expected lists show when a piece may be shorter or longer than that limit.
        QTest::addColumn<QByteArrayList>("pushed");
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::newRow("commands one a piece")
            << QByteArrayList{"#00P0500!", "#01P0600!"} << QByteArrayList{"#00P0500!", "#01P0600!"};
        // The 11 typed bytes exceed the limit of 9 and still go in one piece: the limit does not
        // split text outside frames.
        QTest::newRow("typed text goes whole, then the command")
            << QByteArrayList{"hello board", "#00P1500!"}
            << QByteArrayList{"hello board", "#00P1500!"};
        // Taking all 11 bytes would pass the limit and taking 9 would cut the command, so the
        // piece stops after 2 bytes.
        QTest::newRow("typed text before a frame in one text: the piece ends before the frame")
            << QByteArrayList{"ab#00P1500!"} << QByteArrayList{"ab", "#00P1500!"};
        // Typed text has its own ceiling, separate from the limit passed in: 100 bytes become 64
        // and 36.
        QTest::newRow("a long typed text goes in pieces of 64")
            << QByteArrayList{QByteArray(100, 'x')}
            << QByteArrayList{QByteArray(64, 'x'), QByteArray(36, 'x')};
        // The tail makes the first piece 10 bytes, one over the limit, rather than leaving a lone
        // x to travel by itself.
        QTest::newRow("a command's typed tail stays with it")
            << QByteArrayList{"#01P1000!x", "#02P1000!"}
            << QByteArrayList{"#01P1000!x", "#02P1000!"};
        QTest::newRow("a line of commands goes a command at a time")
            << QByteArrayList{"#00P0500!#01P0600!"} << QByteArrayList{"#00P0500!", "#01P0600!"};
        // The frame has 14 bytes. Holding to the limit of 9 would mean a cut inside it, so the
        // frame wins.
        QTest::newRow("a frame longer than a piece goes whole")
            << QByteArrayList{"#a long frame!", "xy"} << QByteArrayList{"#a long frame!", "xy"};
        // A new # closes the frame before it even without a !, which gives a piece of 6 bytes.
        // Both together would be 15, over the limit.
        QTest::newRow("a frame cut short by the next one ends there")
            << QByteArrayList{"#00P05#01P0600!"} << QByteArrayList{"#00P05", "#01P0600!"};
        // Three probes of 3 bytes fill the 9 exactly, and the fourth starts a new piece. Frames
        // from separately pushed texts may therefore share one.
        QTest::newRow("small frames share a piece")
            << QByteArrayList{"#?!", "#?!", "#?!", "#?!"} << QByteArrayList{"#?!#?!#?!", "#?!"};
        // With no ! to look for, the end of the text closes the frame, so its 8 bytes are not held
        // back.
        QTest::newRow("an unfinished frame at the end goes whole")
            << QByteArrayList{"#00P1500"} << QByteArrayList{"#00P1500"};
    }
    void piecesNeverCutAFrame() {
        QFETCH(QByteArrayList, pushed);
        QFETCH(QByteArrayList, pieces);
        SendQueue queue;
        for (const QByteArray &text : pushed)
            queue.push(text);
        QByteArrayList taken;
        while (!queue.isEmpty())
            taken << queue.takePiece(9);
        // The lists are compared unjoined, because the piece boundaries are what is being tested.
        QCOMPARE(taken, pieces);
        QCOMPARE(queue.bytes(), 0);
    }
    // take() may stop inside a frame, and takePiece() has to recover from that. With 4 of 9 bytes
    // gone it returns the other 5 despite a limit of 2, and the next call starts cleanly at
    // channel 04.
    void aBegunFrameIsFinishedFirst() {
        SendQueue queue;
        queue.push("#03P1000!#04P1000!");
        QCOMPARE(queue.take(4), QByteArray("#03P"));
        QCOMPARE(queue.takePiece(2), QByteArray("1000!"));
        QCOMPARE(queue.takePiece(9), QByteArray("#04P1000!"));
    }
    // The answer depends on what waits at that moment, so it must be asked before the push it is
    // about. Once hello is queued, the same channel 03 command no longer has a slot to replace.
    void wouldReplaceFollowsPush() {
        SendQueue queue;
        queue.push("#03P1000!");
        QVERIFY(queue.wouldReplace("#03P1100!"));
        QVERIFY(!queue.wouldReplace("#04P1100!"));
        QVERIFY(!queue.wouldReplace("hello"));
        queue.push("hello");
        QVERIFY(!queue.wouldReplace("#03P1100!"));
    }

    // A text that began to go out is never replaced; dropping the queue finishes the frame on
    // the wire so the board never receives half a command, and drops the rest.
    void begunTextIsNeverReplaced() {
        SendQueue queue;
        queue.push("#03P1000!");
        QCOMPARE(queue.take(4), QByteArray("#03P"));
        // The push is accepted as a new entry. Overwriting the begun one would lose the 1000! that
        // completes the #03P already handed over.
        QVERIFY(queue.push("#03P2000!"));
        QCOMPARE(drain(queue, 9).join(), QByteArray("1000!#03P2000!"));
    }
    // Here sent is how many bytes go out before the drop, and rest is what the drop must keep to
    // close a begun frame.
    void dropFinishesTheFrameOnTheWire_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("a command") << QByteArray("#03P1000!") << 4 << QByteArray("1000!");
        // After 12 bytes the first frame is out and the second is cut after #01, so P0600! is kept
        // and the third command is dropped.
        QTest::newRow("several commands in one line")
            << QByteArray("#00P0500!#01P0600!#02P0700!") << 12 << QByteArray("P0600!");
        QTest::newRow("between two frames")
            << QByteArray("#00P0500!#01P0600!") << 9 << QByteArray();
        // The begun frame ends where the next # starts, so P05 is kept and the complete command
        // behind it is dropped.
        QTest::newRow("a frame cut short by the next one")
            << QByteArray("#00P05#01P0600!") << 3 << QByteArray("P05");
        QTest::newRow("typed text outside a frame")
            << QByteArray("hello board") << 3 << QByteArray();
        // The 5 bytes sent reach into the frame as abc#0. It has no !, so everything up to the end
        // of the text is kept.
        QTest::newRow("an unfinished frame at the end")
            << QByteArray("abc#00P") << 5 << QByteArray("0P");
    }
    void dropFinishesTheFrameOnTheWire() {
        QFETCH(QByteArray, text);
        QFETCH(int, sent);
        QFETCH(QByteArray, rest);
        SendQueue queue;
        queue.push(text);
        // This second text is never begun, so a drop must remove it whole in every row.
        queue.push("#04P1000!");
        QCOMPARE(queue.take(sent), text.left(sent));
        // The result counts the dropped bytes: the unsent part of the first text minus what is
        // kept, plus 9 for the second command. In the several commands row that is 27 - 12 - 6 + 9
        // = 18.
        QCOMPARE(queue.dropWaiting(), text.size() - sent - rest.size() + 9);
        QCOMPARE(queue.bytes(), rest.size());
        QCOMPARE(drain(queue, 9).join(), rest);
        // A drop does not close the queue: later texts are accepted and go out as usual.
        QVERIFY(queue.push("#04P1000!"));
        QCOMPARE(queue.take(9), QByteArray("#04P1000!"));
    }

    // Whether a ticketed text still waits. Texts are pushed with tickets 1, 2, 3, ... in order;
    // then `taken` bytes are handed over (and the rest dropped when `drop` is set).
    void tickets_data() {
        QTest::addColumn<QByteArrayList>("pushed");
        QTest::addColumn<int>("taken");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QList<bool>>("waiting"); // for tickets 1, 2, ...

        QTest::newRow("nothing handed over: all wait")
            << QByteArrayList{"#00P0500!", "hello"} << 0 << false << QList<bool>{true, true};
        QTest::newRow("its own text gone, only other texts wait")
            << QByteArrayList{"#00P0500!", "#01P0500!", "#02P0500!"} << 9 << false
            << QList<bool>{false, true, true};
        QTest::newRow("a text half handed over still waits")
            << QByteArrayList{"#00P0500!", "hello"} << 4 << false << QList<bool>{true, true};
        // The count of 14 is 9 for the command plus 5 for hello, so take() runs on across the
        // border between texts.
        QTest::newRow("last byte handed over")
            << QByteArrayList{"#00P0500!", "hello"} << 14 << false << QList<bool>{false, false};
        // The library gives the replacing command the slot's ticket (ticketFor()): the one
        // offered here is never used.
        QTest::newRow("replaced in place: the slot keeps its first ticket")
            << QByteArrayList{"#03P1000!", "#04P1000!", "#03P1200!"} << 0 << false
            << QList<bool>{true, true, false};
        // The 9 bytes that go are #03P1200!, carried under ticket 1. Ticket 3 was offered with
        // that push but never attached to a slot.
        QTest::newRow("replaced in place: the slot's ticket leaves with it")
            << QByteArrayList{"#03P1000!", "#04P1000!", "#03P1200!"} << 9 << false
            << QList<bool>{false, true, false};
        QTest::newRow("not merged past a barrier: each its own slot")
            << QByteArrayList{"#03P1000!", "hi", "#03P1200!"} << 11 << false
            << QList<bool>{false, false, true};
        QTest::newRow("dropped: nothing waits")
            << QByteArrayList{"#00P0500!", "#01P0500!"} << 0 << true << QList<bool>{false, false};
        // The drop keeps 0500!, so ticket 1 waits until those 5 bytes go as well, while ticket 2
        // goes with its dropped text.
        QTest::newRow("dropped, the begun frame still finishing waits")
            << QByteArrayList{"#00P0500!", "#01P0500!"} << 4 << true << QList<bool>{true, false};
        QTest::newRow("an empty text never waits")
            << QByteArrayList{"", "#01P0500!"} << 0 << false << QList<bool>{false, true};
    }
    void tickets() {
        QFETCH(QByteArrayList, pushed);
        QFETCH(int, taken);
        QFETCH(bool, drop);
        QFETCH(QList<bool>, waiting);
        SendQueue queue;
        uint32_t ticket = 0;
        for (const QByteArray &text : pushed) {
            ++ticket;
            // An empty text uses up a number without being pushed, which keeps ticket i + 1 lined
            // up with index i of the waiting list.
            if (!text.isEmpty())
                queue.push(text, ticket);
        }
        QCOMPARE(queue.take(taken).size(), taken);
        if (drop)
            queue.dropWaiting();
        for (qsizetype i = 0; i < waiting.size(); ++i)
            QVERIFY2(queue.waiting(uint32_t(i + 1)) == waiting[i],
                     qPrintable(QStringLiteral("ticket %1").arg(i + 1)));
        // Zero stands for no ticket, so it must never be reported as waiting, nor may a number
        // that was not yet handed out.
        QVERIFY(!queue.waiting(0));
        QVERIFY(!queue.waiting(ticket + 1));
    }

    // Which tickets count as wholly handed over: `taken` bytes go, then (with `drop`) the rest
    // is dropped and what a drop keeps is handed over too.
    void ticketsThatLeft_data() {
        QTest::addColumn<QByteArrayList>("pushed"); // with tickets 1, 2, ...
        QTest::addColumn<int>("taken");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QList<uint32_t>>("left");

        QTest::newRow("in the order they went") << QByteArrayList{"#00P0500!", "hello", "#01P0600!"}
                                                << 23 << false << QList<uint32_t>{1, 2, 3};
        // Of the 12 bytes, 9 finish the command and 3 begin hello, so ticket 2 is not yet listed.
        QTest::newRow("half handed over has not left")
            << QByteArrayList{"#00P0500!", "hello"} << 12 << false << QList<uint32_t>{1};
        QTest::newRow("a replaced slot leaves once, under its ticket")
            << QByteArrayList{"#03P1000!", "#04P1000!", "#03P1200!"} << 18 << false
            << QList<uint32_t>{1, 2};
        QTest::newRow("dropped: never left")
            << QByteArrayList{"#00P0500!", "#01P0500!"} << 0 << true << QList<uint32_t>{};
        QTest::newRow("begun one-frame text finished after a drop: left whole")
            << QByteArrayList{"#00P0500!", "#01P0500!"} << 4 << true << QList<uint32_t>{1};
        // The drop keeps 0500! and the first command is completed, but the second command of the
        // same text is lost. A ticket stands for its whole text, so it is not reported as left.
        QTest::newRow("begun text cut by a drop: never left")
            << QByteArrayList{"#00P0500!#01P0500!", "#02P0500!"} << 4 << true << QList<uint32_t>{};
    }
    void ticketsThatLeft() {
        QFETCH(QByteArrayList, pushed);
        QFETCH(int, taken);
        QFETCH(bool, drop);
        QFETCH(QList<uint32_t>, left);
        SendQueue queue;
        uint32_t ticket = 0;
        for (const QByteArray &text : pushed) {
            // This must come before the push, while the slot to be replaced can still be found. A
            // zero result means a new slot, and only then is a fresh number drawn, so replacements
            // leave no gaps in the tickets.
            const uint32_t slot = queue.ticketFor(text);
            queue.push(text, slot != 0 ? slot : ++ticket);
        }
        queue.take(taken);
        if (drop) {
            queue.dropWaiting();
            // Hands over the remainder of a begun frame that the drop kept. If nothing was kept,
            // this takes zero bytes.
            queue.take(queue.bytes());
        }
        // A copy is held because told() below empties the queue's own list, while its size and
        // tickets are still needed.
        const std::vector<uint32_t> gone = queue.left();
        QCOMPARE(QList<uint32_t>(gone.begin(), gone.end()), left);
        // Untold until told.
        for (const uint32_t ticket : left)
            QVERIFY(queue.untold(ticket));
        // Tickets are acknowledged by count, so the number passed must match the list that was
        // read.
        queue.told(gone.size());
        QVERIFY(queue.left().empty());
        for (const uint32_t ticket : left)
            QVERIFY(!queue.untold(ticket));
    }

    // A board that stalls while one channel's command is replaced again and again: the slot
    // keeps one ticket, so nothing grows with the replacements.
    void aReplacedSlotKeepsOneTicket() {
        SendQueue queue;
        queue.push("#00P0500!", 1);
        // The positions run from 1000 to 1999, so every command is valid and 9 bytes long. The
        // first finds no slot and gets 0; the other 999 find the slot under ticket 2.
        for (int i = 0; i < 1000; ++i) {
            const QByteArray text = QByteArray("#03P") + QByteArray::number(1000 + i) + '!';
            QCOMPARE(queue.ticketFor(text), i == 0 ? 0u : 2u);
            queue.push(text, 2);
        }
        // Two slots of 9 bytes remain after 1001 pushes.
        QCOMPARE(queue.bytes(), 18);
        QVERIFY(queue.waiting(2));
        queue.take(18);
        const std::vector<uint32_t> gone = queue.left();
        QCOMPARE(QList<uint32_t>(gone.begin(), gone.end()), (QList<uint32_t>{1, 2}));
    }

    // With no frame on the wire there is nothing to finish, so all 9 + 5 bytes are dropped. Taking
    // from the empty queue then yields an empty array.
    void dropWithNothingBegun() {
        SendQueue queue;
        queue.push("#03P1000!");
        queue.push("typed");
        QCOMPARE(queue.dropWaiting(), 14);
        QVERIFY(queue.isEmpty());
        QCOMPARE(queue.take(9), QByteArray());
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// must follow because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestKxlinkQueue)
#include "test_kxlink_queue.moc"
