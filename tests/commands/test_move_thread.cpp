// Timed moves on the engine's thread with a real clock: the steps keep their times while the
// starting thread is busy, the reports come back in order, and cancel() stops the sending at
// once and hands back what went out unreported.
#include "MoveThread.h"
#include "TimedLine.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>

#include <chrono>

namespace {

qint64 nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

ChannelPose allAt(int position) {
    ChannelPose pose;
    pose.fill(position);
    return pose;
}

// What the move thread sent, with the time it was sent; read from the test's thread.
struct Wire {
    QMutex lock;
    QList<QPair<qint64, QByteArray>> sent;
    QList<QPair<qint64, QByteArray>> copy() {
        const QMutexLocker locker(&lock);
        return sent;
    }
};

struct Rig {
    Wire wire;
    MoveThread thread{[this](const QByteArray &bytes) {
                          const QMutexLocker locker(&wire.lock);
                          wire.sent.append({nowUs(), bytes});
                          return uint64_t(wire.sent.size());
                      },
                      [](uint64_t) { return true; }};
    QStringList reported;
    QList<quint64> ended;

    Rig() {
        thread.setReports(
            [this](quint64, const MotionStep &step, uint64_t) { reported << step.text; },
            [this](quint64 move) { ended << move; });
    }
    // Waits until the thread has played a move: its start-up does not eat into a test's move.
    void warmUp() {
        const quint64 move = play(QStringLiteral("#00P1500!T1"));
        QTRY_VERIFY_WITH_TIMEOUT(ended.contains(move), 5000);
        ended.clear();
        reported.clear();
        const QMutexLocker locker(&wire.lock);
        wire.sent.clear();
    }
    quint64 play(const QString &line, const MoveThread::Limit &limit = {}) {
        const TimedMove move(*parseTimedLine(line), allAt(1500), nowUs(), WireBudget{});
        return thread.play(move, 0, limit, nowUs);
    }
};

void busyFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
    }
}

} // namespace

class TestMoveThread : public QObject {
    Q_OBJECT
private slots:
    // The starting thread spins without handling events: steps still go out meanwhile, the
    // exact pose last, and the reports follow in the order sent once it is free.
    void stepsGoOnWhileTheStarterIsBusy() {
        Rig rig;
        rig.warmUp();
        const quint64 move = rig.play(QStringLiteral("#00P2500!T600"));
        // No event is handled here meanwhile: steps that go out came from the move thread.
        QElapsedTimer cap;
        cap.start();
        while (rig.wire.copy().size() < 3 && cap.elapsed() < 5000) {
        }
        QVERIFY(rig.wire.copy().size() >= 3);
        QVERIFY(rig.reported.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rig.ended, QList<quint64>{move}, 5000);
        const auto sent = rig.wire.copy();
        QCOMPARE(sent.back().second, QByteArray("#00P2500!"));
        QStringList texts;
        for (const auto &s : sent)
            texts << QString::fromLatin1(s.second);
        QCOMPARE(rig.reported, texts);
    }

    // Nothing goes out after cancel() returns; what went out unreported is handed back, and
    // no report of the cancelled move arrives later.
    void cancelStopsAtOnce() {
        Rig rig;
        rig.warmUp();
        rig.play(QStringLiteral("#00P2500!T2000"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.wire.copy().size() >= 3, 5000);
        busyFor(30); // steps sent meanwhile stay unreported
        const QList<MoveThread::Sent> unreported = rig.thread.cancel();
        const auto sent = rig.wire.copy();
        QTest::qWait(100);
        QCOMPARE(rig.wire.copy().size(), sent.size());
        QVERIFY(rig.ended.isEmpty());
        QStringList texts;
        for (const auto &s : sent)
            texts << QString::fromLatin1(s.second);
        QStringList all = rig.reported;
        for (const MoveThread::Sent &s : unreported)
            all << s.step.text;
        QCOMPARE(all, texts);
    }

    // Each step is held to the limits the move started with, and its positions say so.
    void stepsKeepWithinTheLimit() {
        Rig rig;
        QList<QList<ChannelPosition>> positions;
        rig.thread.setReports([&positions](quint64, const MotionStep &step,
                                           uint64_t) { positions << step.positions; },
                              [&rig](quint64 move) { rig.ended << move; });
        const MoveThread::Limit limit = [](const QString &text) {
            const int position = text.mid(4, 4).toInt();
            return position > 1800 ? QStringLiteral("#00P1800!") : text;
        };
        rig.play(QStringLiteral("#00P2500!T200"), limit);
        QTRY_COMPARE_WITH_TIMEOUT(rig.ended.size(), 1, 5000);
        for (const auto &s : rig.wire.copy())
            QVERIFY2(s.second.mid(4, 4).toInt() <= 1800, s.second.constData());
        QCOMPARE(positions.back(), (QList<ChannelPosition>{{0, 1800}}));
    }
};

QTEST_GUILESS_MAIN(TestMoveThread)
#include "test_move_thread.moc"
