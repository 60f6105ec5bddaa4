// The last guard before the wire, apart from every planner: for each channel with a speed or an
// acceleration, no position leaves for the board that moves it further than its speed, or
// changes its velocity more than its acceleration, allows over the time since its last position
// left. That time counts as at least one wire frame (a 9-byte command at the baud rate) and at
// most one servo frame (20 ms), so a pause buys no catch-up; a position's velocity is its travel
// over that counted time, however long the gap. A position beyond that is cut to the nearest
// allowed one, the frame rewritten in place, and counted. A cut never goes past the position
// asked: a channel asked to stop sooner than its acceleration allows stops there (past it could
// be past its limits), so a slowing down is bounded by the planners, not here.
//
// Frames are found as the board splits its input; only position commands the board acts on
// ("#ccPpppp!") count. Whole µs: each bound allows one µs more for the rounding of the
// planners' positions (so a slow acceleration can start at all). The first position a channel
// gets after a reset (a new connection) has nothing to be checked against and goes as it is.
//
// The library's queue replaces a waiting single command for a channel with a newer one (latest
// position wins), so a new position is checked against every sequence the board may see: after
// the last one that left (or, after a drop, the one that may have), and after those still
// waiting. Times are steady-clock microseconds; a text's frames leave one after another at the
// wire's pace, so their hand-over times are told from the bytes before them.
//
// Not thread-safe: the owner serialises govern()+queued() with left() and dropped().
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class WireGovernor {
public:
    static constexpr int channelCount = 16;
    static constexpr qint64 servoFrameUs = 20000;
    // Each bound's allowance for whole-µs positions.
    static constexpr int roundingUs = 1;
    // How much sooner than its bytes say a frame may be handed over: the link hands the next
    // piece a byte and this margin before the wire is free, and may wake up to a millisecond
    // late before.
    static constexpr qint64 handOverSlackUs = 1300;

    struct Motion {
        int speed = 0; // µs per second; 0: no limit
        int accel = 0; // µs per second per second; 0: no limit
        bool limited() const { return speed != 0 || accel != 0; }
    };

    void setBaud(qint32 baud);
    // One 9-byte command's time on the wire.
    qint64 frameUs() const { return 9 * m_byteUs; }
    void setMotion(int channel, Motion motion);
    Motion motion(int channel) const;
    // Forgets every position and everything waiting (a new connection).
    void reset();

    // `text` as it may leave: each frame for a governed channel within the bounds, the rest byte
    // for byte as it is. `nowUs`: when it is handed to the library; `bytesAhead`: what waits in
    // the library's queue before it. Call queued() next.
    QByteArray govern(const QByteArray &text, qint64 nowUs, qint64 bytesAhead = 0);
    // The text govern() returned last was queued under `ticket` (0: not taken). A ticket that
    // names a waiting text means it replaced that one in place.
    void queued(uint32_t ticket);
    // The ticket's text has wholly left for the wire at `atUs`.
    void left(uint32_t ticket, qint64 atUs);
    // What waited was dropped at `atUs`. The oldest waiting text may have begun: its positions
    // may have reached the board, and later positions are checked against them too.
    void dropped(qint64 atUs);

    // What was cut short stays owed until a newer position for the channel comes: the text that
    // asks the owed positions again, for the channels with nothing waiting (empty when none).
    // The owner sends it, governed as any, when the queue can take it, so a cut never leaves a
    // channel short of its target.
    QByteArray owed() const;
    // Nothing is owed any more (Stop, a closed connection).
    void forgetOwed() { m_owed.fill(std::nullopt); }

    // Positions cut so far (since construction).
    quint64 cuts() const { return m_cuts; }
    // The position that last left for the channel; nullopt when none is known.
    std::optional<int> leftPosition(int channel) const;

private:
    // Where a channel stands (or will, once a waiting frame leaves).
    struct State {
        int position = 0;
        double velocity = 0; // µs per second
        qint64 atUs = 0;     // left at (for a frame that left)
        // The soonest a later piece may be handed over, measured against this one.
        qint64 nextLowUs = 0;
    };
    struct Frame {
        int channel = 0;
        int position = 0;
        double velocity = 0;
        qsizetype start = 0;  // offset in its text
        qsizetype length = 0; // bytes
    };
    struct Text {
        uint32_t ticket = 0;
        qint64 absStart = 0; // bytes queued before it since the reset
        qint64 leaveUs = 0;  // its first byte leaves no sooner (what waited before it goes first)
        qsizetype length = 0;
        bool single = false; // exactly one position command: the library may replace it
        std::vector<Frame> frames;
        // Per frame: the position asked when it was cut, or nullopt.
        std::vector<std::optional<int>> asked;
    };
    struct Candidate {
        State state;
        qint64 dtUs = 0; // since it, as counted
        // A waiting single command the new one may take the place of (the others follow).
        bool replaceable = false;
    };
    struct Bounds {
        double low = -1e18;
        double high = 1e18;
    };

    qint64 clampDt(qint64 us) const;
    // Where `channel`'s frame may leave from, the waiting frames before it in this text first.
    std::vector<Candidate> candidates(int channel, qint64 absStart, qint64 leaveUs,
                                      qint64 bytesBefore, bool single,
                                      const std::vector<Frame> &earlier) const;
    Candidate afterLeft(const State &state, qint64 leaveUs) const;
    Bounds bounds(const Candidate &from, Motion motion) const;
    qint64 leaveLowUs(qint64 nowUs, qint64 bytesBefore) const;
    // The last waiting frame for `channel` (and its text's index), or none.
    std::optional<std::pair<std::size_t, std::size_t>> lastWaiting(int channel) const;
    bool replaceable(std::size_t textIndex) const;

    qint64 m_byteUs = 1042;
    std::array<Motion, channelCount> m_motion{};
    std::array<std::optional<State>, channelCount> m_left{};
    std::array<std::optional<State>, channelCount> m_maybe{};
    std::array<std::optional<int>, channelCount> m_owed{};
    std::deque<Text> m_waiting;
    qint64 m_queuedBytes = 0;
    std::optional<Text> m_prepared;
    std::optional<std::pair<uint32_t, qint64>> m_leftEarly;
    // The latest govern()'s hand-over time.
    qint64 m_nowUs = 0;
    quint64 m_cuts = 0;
};
