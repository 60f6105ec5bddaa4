// Slider movements recorded as timed pose lines, from scripted series of changes.
#include "MotionRecorder.h"
#include "MotionRecording.h"
#include "TimedLine.h"

#include <QtTest>

// Runs the recorder twice over: as MotionRecorder with scripted times, and as MotionRecording with
// its signal and real time. In record() each change, sample and finish passes its own millisecond
// count, so the lines can be compared exactly. Any of those calls may hand back lines, and their
// durations join up without gaps from time 0. The second test cannot know its duration, so it
// checks the line's start and that it parses.
class TestMotionRecorder : public QObject {
    Q_OBJECT
private slots:
    // Events: "c <channel> <position> <ms>" a slider change, "s <ms>" the sampling clock,
    // "f <ms>" recording ends. Recording starts at 0 with every channel at 500.
    void record_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing moves") << QStringList{"s 50", "s 100", "f 120"} << QStringList{};
        QTest::newRow("a change right away, sampled")
            << QStringList{"c 3 600 10", "c 3 700 30", "s 50", "s 100", "f 150"}
            << QStringList{"#03P0700!T50"};
        // Each sample takes the last value set before it: 510 then 520 gives 520 at 50 ms. Nothing
        // changes after 120 ms, so the sample at 200 and the finish at 260 add no line.
        QTest::newRow("a drag sampled every 50 ms, newest value each time")
            << QStringList{"c 0 510 5", "c 0 520 20",  "s 50",  "c 0 560 70", "c 0 600 90",
                           "s 100",     "c 0 650 120", "s 150", "s 200",      "f 260"}
            << QStringList{"#00P0520!T50", "#00P0600!T50", "#00P0650!T50"};
        // The hold is a move to the position the channel already has: 500 for 130 ms, then 800
        // over the 50 ms from 130 to 180.
        QTest::newRow("a pause before moving is held, then the movement")
            << QStringList{"s 50", "s 100", "c 3 800 130", "s 180", "s 230", "f 240"}
            << QStringList{"#03P0500!T130", "#03P0800!T50"};
        // The first line ends at 50 ms and the next change comes at 1050, so the hold lasts 1000
        // ms.
        QTest::newRow("a pause between two movements")
            << QStringList{"c 3 800 10",   "s 50",   "s 100", "s 150",
                           "c 3 900 1050", "s 1100", "f 1200"}
            << QStringList{"#03P0800!T50", "#03P0800!T1000", "#03P0900!T50"};
        QTest::newRow("only the channels that changed")
            << QStringList{"c 1 900 10", "c 2 900 20", "s 50", "c 2 1000 60", "s 100", "f 150"}
            << QStringList{"#01P0900!#02P0900!T50", "#02P1000!T50"};
        QTest::newRow("a channel moved and back between samples gives no line")
            << QStringList{"c 4 600 10", "c 4 500 20", "s 50", "s 100", "f 150"} << QStringList{};
        QTest::newRow("a late sample takes the real time")
            << QStringList{"c 5 1500 10", "s 73", "f 90"} << QStringList{"#05P1500!T73"};
        QTest::newRow("no sample before 50 ms")
            << QStringList{"c 5 1500 10", "s 30", "s 49", "s 50", "f 90"}
            << QStringList{"#05P1500!T50"};
        // The last line runs from the sample at 50 ms to the finish at 80, hence T30.
        QTest::newRow("stopping records the last movement")
            << QStringList{"c 6 2500 10", "s 50", "c 6 2400 60", "f 80"}
            << QStringList{"#06P2500!T50", "#06P2400!T30"};
        QTest::newRow("a pause longer than a minute is held at its full length")
            << QStringList{"c 7 600 70000", "f 70010"}
            << QStringList{"#07P0500!T60000", "#07P0500!T10000", "#07P0600!T10"};
        // No remainder is left after the full minute, and a T0 line would not parse as a timed
        // one.
        QTest::newRow("a pause of exactly a minute is one line")
            << QStringList{"c 7 600 60000", "f 60010"}
            << QStringList{"#07P0500!T60000", "#07P0600!T10"};
        QTest::newRow("a pause of two minutes and a millisecond")
            << QStringList{"c 7 600 120001", "f 120011"}
            << QStringList{"#07P0500!T60000", "#07P0500!T60000", "#07P0500!T1", "#07P0600!T10"};
    }
    void record() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, lines);
        ChannelPose start;
        start.fill(500);
        MotionRecorder recorder(start, 0);
        QStringList got;
        // changed() can return lines too: the hold for a pause is handed back before the movement
        // that ends it.
        const auto keep = [&got](const QStringList &lines) { got.append(lines); };
        for (const QString &event : events) {
            const QStringList word = event.split(QLatin1Char(' '));
            if (word[0] == QLatin1String("c"))
                keep(recorder.changed(word[1].toInt(), word[2].toInt(), word[3].toInt()));
            else if (word[0] == QLatin1String("s"))
                keep(recorder.sample(word[1].toInt()));
            else
                keep(recorder.finish(word[1].toInt()));
        }
        QCOMPARE(got, lines);
        // Every recorded line plays back as a timed line.
        for (const QString &line : got)
            QVERIFY2(parseTimedLine(line), qPrintable(line));
        QVERIFY(!recorder.moving());
    }

    // Record mode on the event loop: nothing before it starts, the owed line when it stops.
    void recordingStartsAndStops() {
        MotionRecording recording;
        QStringList lines;
        connect(&recording, &MotionRecording::lineRecorded, this,
                [&lines](const QString &line) { lines.append(line); });
        recording.sliderChanged(3, 900);
        QVERIFY(!recording.active());

        ChannelPose pose;
        pose.fill(1500);
        recording.start(pose);
        QVERIFY(recording.active());
        recording.sliderChanged(3, 900);
        recording.sliderChanged(3, 1000);
        // The test never returns to the event loop after start(), so no timer can sample in
        // between. The line has to come from stop() itself, with the newer of the two values.
        recording.stop();
        QVERIFY(!recording.active());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QLatin1String("#03P1000!T")), qPrintable(lines[0]));
        QVERIFY(parseTimedLine(lines[0]));

        // Stopped: changes are not recorded, and stopping again adds nothing.
        recording.sliderChanged(4, 700);
        recording.stop();
        QCOMPARE(lines.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMotionRecorder)
#include "test_motion_recorder.moc"
