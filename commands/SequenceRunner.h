// The sequence runner: plays the command list one line per tick, once or looping, and waits
// only for its own line on the wire.
#pragma once

#include "AbsoluteTimer.h"
#include "LineMotion.h"
#include "RunnerPose.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

// Names a text handed to the board, to ask later whether it still waits in the library's
// queue. 0 names nothing: a text that never waited.
using LineTicket = uint64_t;

// What a tick needs from the window or the player. Calls may throw; the tick lets the error
// through.
class RunnerHost {
public:
    virtual ~RunnerHost() = default;
    // True while the text sent under `ticket` still waits in the library's queue. Other texts
    // waiting there (slider commands, typed texts) do not count.
    virtual bool lineWaiting(LineTicket ticket) = 0;
    virtual int lineCount() = 0;
    // Empty for a line past the end of the list.
    virtual QString lineText(int k) = 0;
    virtual void focusList() = 0;
    virtual void highlightLine(int k) = 0;
    virtual void showCommand(const QString &command) = 0;
    virtual LineTicket send(const QString &command) = 0;
    // The runner has stopped by itself after the last line (not looping).
    virtual void runnerEnded() = 0;
    // Where the channels stand as the host shows them (the window's sliders), for a timed line
    // to start from; nothing when the host does not know (the player).
    virtual std::optional<ChannelPose> channelPositions() { return std::nullopt; }
    // The line's position commands as they may go out (the window keeps them within each
    // channel's limits); a timed line's move is planned toward these.
    virtual QString limitedCommands(const QString &commands) { return commands; }
    // A step of a timed line went out: the host's view follows it.
    virtual void moveStepped(const QList<ChannelPosition> &positions) { Q_UNUSED(positions); }
    // A timed line is about to start from `from`: the host may move the start of a channel
    // (where its ramp stands), give it a velocity and make the move keep pace (`start`), and
    // returns the duration the line takes, its own by default.
    virtual int timedLineStart(const TimedLine &line, ChannelPose &from, MoveStart &start) {
        Q_UNUSED(from);
        Q_UNUSED(start);
        return line.durationMs;
    }
    // A step of a timed move went out as `text` from the engine's thread: the host settles it
    // as if it had sent it itself.
    virtual void stepSent(const QString &text) { Q_UNUSED(text); }
    // What keeps a step within the channels' limits on the engine's thread; it must work on
    // data of its own (a copy), never on the host's.
    virtual std::function<QString(const QString &)> stepLimit() { return {}; }
    // The bytes of a list line that may go out from the engine's thread at its tick unchanged
    // (a plain line the host neither refuses nor changes); nothing for any other line.
    virtual std::optional<QByteArray> sendableAhead(const QString &line) {
        Q_UNUSED(line);
        return std::nullopt;
    }
    // True when the host will not send the line (it is then handed to send() as it stands,
    // which skips it, instead of starting a move).
    virtual bool refuses(const QString &line) {
        Q_UNUSED(line);
        return false;
    }
};

// What paces the runner: the window's sequence timer, or a timer of the player's own. Its
// enabled flag is the runner's running state, its interval the runner's interval.
class RunTicker {
public:
    virtual ~RunTicker() = default;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual int interval() const = 0;
    virtual void setInterval(int ms) = 0;
    // True while ticks are held off (the window's scan): a line owed to the wire waits too.
    virtual bool held() const { return false; }
    // When the next tick is due on AbsoluteTimer::steadyNow(); nothing when unknown or held
    // (no line is then sent ahead of its tick).
    virtual std::optional<int64_t> nextDue() const { return std::nullopt; }
    // Runs a tick that comes off the schedule (a line that had to wait) the way the ticker's
    // own ticks run: the window's go through its error guard. The call must not throw.
    virtual void deliver(const std::function<void()> &tick) { tick(); }
};

// A ticker of the runner's own (the player's): the absolute schedule, ticks handed to onTick.
class ScheduleTicker : public QObject, public RunTicker {
    Q_OBJECT
public:
    explicit ScheduleTicker(QObject *parent = nullptr, AbsoluteTimer::Clock clock = {});
    bool enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;
    int interval() const override { return m_interval; }
    // A changed interval restarts the period; the same value changes nothing.
    void setInterval(int ms) override;
    std::optional<int64_t> nextDue() const override;
    std::function<void()> onTick;

private:
    void update();

    AbsoluteTimer m_timer;
    bool m_enabled = false;
    int m_interval = 0;
};

struct TickOutcome {
    bool sent = false;
    LineTicket ticket = 0;
    // The last line went out and the runner does not loop: it stops.
    bool ended = false;
};

// The tick rule: sends line runIndex (focus, highlight, show, send) and moves runIndex on: to
// the next line, or to 0 after the last line. An empty list sends nothing. runIndex changes
// only in the last step, so a tick that fails earlier leaves it as it was.
TickOutcome runnerStep(RunnerHost &host, int &runIndex, bool loop);
// The same with the line handed to `send` instead of the host's send.
TickOutcome runnerStep(RunnerHost &host, int &runIndex, bool loop,
                       const std::function<LineTicket(const QString &)> &send);

class SequenceRunner : public QObject {
    Q_OBJECT
public:
    // What the runner is doing, as one state.
    enum class State {
        Idle,           // not running
        Ticking,        // waiting for the next tick
        WaitingForWire, // a line is due but the one before it still waits for the wire
        InMove,         // a timed line's move is playing
        Finishing,      // the last line's move plays out; the runner ends with it
    };

    // How often a line that had to wait asks whether its predecessor has left: well under one
    // command's time on the wire at 9600 baud (about 9.4 ms).
    static constexpr int waitPollMs = 1;

    // nextLine and loop live where their owner keeps them (the window's RunIndex and
    // CmdLoopRun); the runner reads and writes them there.
    SequenceRunner(RunnerHost &host, RunTicker &ticker, int &nextLine, bool &loop,
                   QObject *parent = nullptr);

    // The first tick comes one interval later; nothing is sent at the moment of starting.
    void start();
    // Nothing more is sent; the next line stays where it is.
    void stop();
    // Also while the last line's move plays out after the ticks have ended.
    bool running() const { return m_ticker.enabled() || m_endAfterMove; }
    int interval() const { return m_ticker.interval(); }
    void setInterval(int ms) { m_ticker.setInterval(ms); }
    int nextLine() const { return m_nextLine; }
    bool loop() const { return m_loop; }
    // True while a tick's line waits for its predecessor to leave the library's queue, or for
    // a timed line's move to end.
    bool lineOwed() const { return m_owed; }
    State state() const;
    // The timed line in progress: its steps go out on a timer of its own.
    LineMotion &motion() { return m_motion; }
    // The steps of timed lines go out from `thread` (the engine's own) from now on, and so do
    // the plain lines ahead of the window's ticks (see runAhead()).
    void playMovesOn(MoveThread &thread);
    // The list changed: the lines handed to the engine's thread and not sent yet are dropped
    // (the next tick sends the list's line as it stands now).
    void listChanged() { dropRunAhead(); }
    // The lines handed to the engine's thread and not sent yet are dropped: nothing of them
    // goes out after this returns, and the next tick sends the next line with what holds then
    // (the channels' set-up, an open frame, the interval). Lines already sent count.
    void dropRunAhead() { dropAhead(); }
    // How far the engine's thread runs ahead of the window: at most this many lines, and no
    // line due later than the horizon (the line after the one going out always may).
    static constexpr int aheadLines = 16;
    static constexpr int64_t aheadHorizonNs = 250000000;

    // One tick of the schedule: sends the next line unless the line sent before still waits,
    // in which case the line goes out as soon as that one has left (not at the next tick).
    // Ticks that come meanwhile are not made up. While the engine's thread runs ahead the tick
    // only catches up with what it sent. A timed line lasts exactly its duration: the
    // next line goes out when its move ends, and the interval counts from that line's start.
    void tick();

signals:
    // After each line handed to the board (the seam a timed line extends).
    void lineSent(int line, LineTicket ticket);
    // The line looks timed but its duration is not one ("T0800", "T0", "T99999"): it goes out
    // as it stands.
    void malformedTimedLine(int line, const QString &text);

private:
    void sendNextLine();
    void pollOwedLine();
    bool previousLineBusy();
    LineTicket sendLine(const QString &text);
    LineTicket sendStep(const MotionStep &step);
    // What a tick does when its line is due: waits for the move or the wire, or sends it.
    void lineDue();
    // Hands the engine's thread the lines from the next one on that may go out unchanged at
    // their ticks, up to the first that may not (the tick sends that one) or the end of the
    // list without loop.
    void runAhead();
    // Counts what the engine's thread sent since the last time, as if each line had gone out
    // at its tick here, and tops the lines ahead up. For a tick (`tick`), false when the tick
    // is to send its line itself: nothing runs ahead, or nothing went from the thread since
    // the tick before (the tick came first, or the next line may not go ahead).
    bool catchUp(bool tick);
    // Settles a line the engine's thread sent: the pose, the highlight, the next line.
    void countSentAhead(int line, const QString &text, LineTicket ticket);
    // dropRunAhead(), returning how many lines it counted as sent; with `mayEnd`, a run whose
    // last line (not looping) was among them ends.
    int dropAhead(bool mayEnd = true);

    RunnerHost &m_host;
    RunTicker &m_ticker;
    int &m_nextLine;
    bool &m_loop;
    LineTicket m_lastTicket = 0;
    bool m_owed = false;
    // The line owed waited for a move: once it goes, the schedule starts again from it.
    bool m_owedToMove = false;
    // The last line was timed and the runner does not loop: it ends with the move.
    bool m_endAfterMove = false;
    QTimer m_waitPoll;
    LineMotion m_motion;
    RunnerPose m_pose;
    MoveThread *m_engineThread = nullptr;
    // A line handed to the engine's thread and not yet counted here.
    struct Handed {
        quint64 id = 0;
        int line = 0;
        QString text;
    };
    QList<Handed> m_handed;
    quint64 m_handedId = 0;
    // While the engine's thread runs ahead: the next line to hand it (-1: past the last line,
    // not looping) and its due time.
    struct AheadCursor {
        int line = 0;
        int64_t due = 0;
    };
    std::optional<AheadCursor> m_ahead;
    // Lines the engine's thread sent that no tick has stood for yet (at most one carried over
    // from a tick).
    int m_sentSinceTick = 0;
};
