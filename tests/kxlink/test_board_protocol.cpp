// The one frame parser of the board protocol and its users: the link's send queue, the virtual
// board's splitter and the engine's clamp must all find the same frames in the same bytes, however
// the bytes are cut into reads or texts.
#include "BoardProtocol.h"
#include "FrameSplitter.h"
#include "SendQueue.h"

#include <QTest>

#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Range = std::pair<std::size_t, std::size_t>;

std::vector<Range> framesOf(const QByteArray &text) {
    const auto at = [&text](std::size_t i) { return text.at(qsizetype(i)); };
    std::vector<Range> frames;
    std::size_t from = 0;
    while (const auto frame = kxproto::findFrame(at, std::size_t(text.size()), from)) {
        frames.push_back(*frame);
        from = frame->second;
    }
    return frames;
}

QByteArrayList texts(const QByteArray &text, const std::vector<Range> &ranges) {
    QByteArrayList out;
    for (const Range &range : ranges)
        out << text.mid(qsizetype(range.first), qsizetype(range.second - range.first));
    return out;
}

// "3 2600" for a frame that names channel 3 and position 2600, "3 1500 exact" when the board acts
// on it, "-" when it names none.
QString addressed(const QByteArray &frame) {
    const auto at = [&frame](std::size_t i) { return frame.at(qsizetype(i)); };
    const auto command = kxproto::parseAddressedPosition(at, 0, std::size_t(frame.size()));
    if (!command)
        return QStringLiteral("-");
    return QStringLiteral("%1 %2%3")
        .arg(command->channel)
        .arg(command->position)
        .arg(command->exact ? QStringLiteral(" exact") : QString());
}

} // namespace

class TestBoardProtocol : public QObject {
    Q_OBJECT
private slots:
    // `pieces` arrive one after the other within the board's idle gap (reads of the board, texts
    // of the queue); `frames` are what the board acts on or ignores as one frame each.
    void oneSplitForAll_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArrayList>("frames");
        QTest::addColumn<QStringList>("meaning");

        QTest::newRow("a command") << QByteArrayList{"#03P1500!"} << QByteArrayList{"#03P1500!"}
                                   << QStringList{"3 1500 exact"};
        QTest::newRow("a command split over three pieces")
            << QByteArrayList{"#03P", "15", "00!"} << QByteArrayList{"#03P1500!"}
            << QStringList{"3 1500 exact"};
        QTest::newRow("a '#' inside a frame starts it anew")
            << QByteArrayList{"#03P15#04P0500!"} << QByteArrayList{"#04P0500!"}
            << QStringList{"4 500 exact"};
        QTest::newRow("a '#' inside a frame split over pieces")
            << QByteArrayList{"#03P1", "5#04P05", "00!"} << QByteArrayList{"#04P0500!"}
            << QStringList{"4 500 exact"};
        QTest::newRow("garbage between frames, '!' outside a frame is plain")
            << QByteArrayList{"ab#03P1500!x!y#04P0600!zz"}
            << QByteArrayList{"#03P1500!", "#04P0600!"}
            << QStringList{"3 1500 exact", "4 600 exact"};
        QTest::newRow("garbage and frames across pieces")
            << QByteArrayList{"xx#0", "3P1500!yy!", "#04P0600!"}
            << QByteArrayList{"#03P1500!", "#04P0600!"}
            << QStringList{"3 1500 exact", "4 600 exact"};
        QTest::newRow("lower-case p names the channel, the board ignores it")
            << QByteArrayList{"#03p1500!"} << QByteArrayList{"#03p1500!"} << QStringList{"3 1500"};
        QTest::newRow("five-digit position")
            << QByteArrayList{"#03P02600!"} << QByteArrayList{"#03P02600!"}
            << QStringList{"3 2600"};
        QTest::newRow("five-digit position split over pieces")
            << QByteArrayList{"#03P9", "9999!"} << QByteArrayList{"#03P99999!"}
            << QStringList{"3 99999"};
        QTest::newRow("six digits name nothing")
            << QByteArrayList{"#03P100000!"} << QByteArrayList{"#03P100000!"} << QStringList{"-"};
        QTest::newRow("one-digit channel, position outside the range")
            << QByteArrayList{"#3P2600!"} << QByteArrayList{"#3P2600!"} << QStringList{"3 2600"};
        QTest::newRow("three-digit channel names nothing")
            << QByteArrayList{"#003P1500!"} << QByteArrayList{"#003P1500!"} << QStringList{"-"};
        QTest::newRow("a channel the board lacks")
            << QByteArrayList{"#16P1500!"} << QByteArrayList{"#16P1500!"} << QStringList{"16 1500"};
        QTest::newRow("a line end inside a frame")
            << QByteArrayList{"#03P1500\r\n!"} << QByteArrayList{"#03P1500\r\n!"}
            << QStringList{"-"};
        QTest::newRow("the probe and an empty frame")
            << QByteArrayList{"#?!", "#!"} << QByteArrayList{"#?!", "#!"} << QStringList{"-", "-"};
        QTest::newRow("an unfinished frame at the end is none")
            << QByteArrayList{"#03P1500!", "#04P15"} << QByteArrayList{"#03P1500!"}
            << QStringList{"3 1500 exact"};
        QTest::newRow("commands back to back")
            << QByteArrayList{"#00P0500!#15P2500!"} << QByteArrayList{"#00P0500!", "#15P2500!"}
            << QStringList{"0 500 exact", "15 2500 exact"};
    }
    void oneSplitForAll() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArrayList, frames);
        QFETCH(QStringList, meaning);
        const QByteArray joined = pieces.join();

        // The parser over the whole text, as the engine reads a text before it goes out.
        const std::vector<Range> found = framesOf(joined);
        QCOMPARE(texts(joined, found), frames);
        QStringList meant;
        for (const QByteArray &frame : frames)
            meant << addressed(frame);
        QCOMPARE(meant, meaning);

        // The virtual board, read by read: its frames are the same.
        kxsim::FrameSplitter splitter(20ms);
        kxsim::FrameSplitter::Clock::time_point now{};
        QByteArrayList boardFrames;
        const auto keepFrames = [&boardFrames](const std::string &text) {
            if (text.front() == kxproto::frameStart && text.back() == kxproto::frameEnd)
                boardFrames << QByteArray::fromStdString(text);
        };
        for (const QByteArray &piece : pieces) {
            now += 1ms;
            for (const std::string &text : splitter.feed(piece.toStdString(), now))
                keepFrames(text);
        }
        if (const auto rest = splitter.flush())
            keepFrames(*rest);
        QCOMPARE(boardFrames, frames);

        // The link's queue, text by text: whatever the piece size, no pause on the wire falls
        // inside one of these frames.
        for (const qint64 limit : {1, 4, 9}) {
            kxlink::SendQueue queue;
            for (const QByteArray &piece : pieces)
                queue.push(piece);
            QByteArray wire;
            std::vector<std::size_t> cuts;
            while (!queue.isEmpty()) {
                wire += queue.takePiece(limit);
                cuts.push_back(std::size_t(wire.size()));
            }
            QCOMPARE(wire, joined);
            for (const Range &frame : found)
                for (const std::size_t cut : cuts)
                    QVERIFY2(cut <= frame.first || cut >= frame.second,
                             qPrintable(QStringLiteral("piece of %1 ends at %2 inside %3")
                                            .arg(limit)
                                            .arg(cut)
                                            .arg(QString::fromLatin1(joined))));
        }
    }
};

QTEST_GUILESS_MAIN(TestBoardProtocol)
#include "test_board_protocol.moc"
