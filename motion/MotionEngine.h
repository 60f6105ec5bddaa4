// The robot's state in one place: per channel the limits, home and name (the channel model)
// and the position last commanded; the board connection; the runner with its timed moves; and
// recording. Front-ends (the window, orvn16-play) hand it what the user means and show what it
// reports. Every text reaches the board through one path: clamped to the channels' limits once,
// encoded once, refused once when it holds a NUL byte or addresses a channel whose limits are
// unknown.
#pragma once

#include "BoardConnection.h"
#include "ChannelModel.h"
#include "ChannelRamps.h"
#include "MotionRecording.h"
#include "SequenceRunner.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

// What the runner needs from whoever shows the command list.
class RunnerView {
public:
    virtual ~RunnerView() = default;
    virtual int lineCount() = 0;
    // Empty for a line past the end of the list.
    virtual QString lineText(int k) = 0;
    virtual void focusList() {}
    virtual void highlightLine(int k) { Q_UNUSED(k); }
    virtual void showCommand(const QString &command) { Q_UNUSED(command); }
    // The runner has stopped by itself after the last line (not looping).
    virtual void runnerEnded() {}
};

class MotionEngine : public QObject, private RunnerHost {
    Q_OBJECT
public:
    enum class Refusal {
        None,
        NulByte,       // the board takes texts up to a NUL: never sent cut short
        LimitsUnknown, // names a channel whose stored limits could not be read
        // finishes a frame the text before it left open ("#03P2" then "400!"), into a position
        // beyond the channel's limits (or one whose limits are unknown): the board reads both
        // texts as one
        SplitFrame,
    };
    // How a text becomes bytes: typed texts and built commands as UTF-8, list lines as the
    // sequence file they came from was read.
    enum class Source { Typed, List };

    struct Outcome {
        // The text as it goes out (within the limits).
        QString text;
        bool clamped = false;
        Refusal refused = Refusal::None;
        // The channel that made a LimitsUnknown refusal.
        int refusedChannel = -1;
        // 0 when nothing was handed to the library.
        LineTicket ticket = 0;
    };

    explicit MotionEngine(QObject *parent = nullptr);
    ~MotionEngine() override;

    ChannelModel &channels() { return m_channels; }
    const ChannelModel &channels() const { return m_channels; }
    BoardConnection &connection() { return m_connection; }
    MotionRecording &recording() { return m_recording; }
    // The channels that move within their speed and acceleration.
    ChannelRamps &ramps() { return *m_ramps; }
    // True while a channel still ramps toward its target.
    bool ramping() const { return m_ramps->active(); }

    // The runner plays `view`'s list on `ticker`'s schedule; nextLine and loop live where the
    // front-end keeps them. Call once before using runner().
    void attachRunner(RunnerView &view, RunTicker &ticker, int &nextLine, bool &loop);
    SequenceRunner &runner() { return *m_runner; }
    // How list lines become bytes (the sequence file's encoding); UTF-8 when unset.
    void setListEncoder(std::function<QByteArray(const QString &)> encoder) {
        m_listEncoder = std::move(encoder);
    }
    // Where a timed line's channels start when nothing was commanded to them yet: the model's
    // positions (the window's sliders show them), or else the line's own targets (a jump).
    void setStartFromModel(bool on) { m_startFromModel = on; }

    // Limits that fail closed: no position goes to these channels until clearLimitsUnknown().
    void setLimitsUnknown(const QList<int> &channels);
    bool limitsUnknown(int channel) const;
    bool anyLimitsUnknown() const;
    void clearLimitsUnknown();

    // A slider: the position for the channel, within its limits. Sent when connected; the
    // channel's commanded position follows either way (and a recording takes it).
    Outcome moveChannel(int channel, int position);
    // Position commands (Go home, a pose), sent when connected.
    Outcome sendPositions(const QList<ChannelPosition> &positions);
    // A text as the user typed it (Test), sent when connected.
    Outcome sendTyped(const QString &text);
    // A text from the command list, handed to the library connected or not (as the runner always
    // has).
    Outcome sendListText(const QString &text);

    // The channels' set-up changed (applied to channels()): nothing made under the old one
    // goes out any more (the runner's lines ahead, what waits in the library's queue). A timed
    // move keeps to the new limits, or ends where it drives a channel with a speed or an
    // acceleration whose set-up changed. Ramps go on within the new limits, and a channel with a
    // speed or an acceleration left outside them moves back to the nearest one within them.
    void setupChanged();
    // The runner's interval changed: lines ahead on the old schedule not sent yet are dropped.
    void intervalChanged();

    // The runner, as one state.
    SequenceRunner::State runnerState() const { return m_runner->state(); }
    // Positions the governor at the wire cut to keep a channel within its speed and
    // acceleration (0 while every planner keeps to them).
    quint64 governorCuts() const { return m_connection.governorCuts(); }

    // Ends every move and pending tick at once (the board lost or closed, the window closing).
    void stopMotion();
    // The same, and drops what waits for the wire (the user's Stop).
    void stopAll();

signals:
    // Positions went out to these channels (or were settled there): views follow.
    void positionsCommanded(const QList<ChannelPosition> &positions);
    // The runner skipped line `line` (0-based) without sending it.
    void lineRefused(int line, MotionEngine::Refusal why, int channel);
    // The runner's line went out changed to keep within the limits, as `text`.
    void lineClamped(const QString &text);
    // The runner reached a line that looks timed but is not (sent as it stands).
    void malformedTimedLine(int line, const QString &text);
    // The runner's timed line `line` (0-based) takes `durationMs` instead of its written
    // `requestedMs`: shorter would move a channel faster than its speed or acceleration allow.
    void timedLineStretched(int line, int requestedMs, int durationMs);
    // Every channel that ramped stands on its target.
    void rampsSettled();

private:
    // How a position reaches its channel: a set-up channel with a speed or an acceleration
    // ramps to it once its position is known (Ramped); a timed line's steps and the ramps' own
    // in-betweens go out as they are (Direct, RampStep), a Direct one ending the channel's ramp.
    enum class Delivery { Ramped, Direct, RampStep };
    Outcome dispatch(const QString &text, Source source, bool send,
                     Delivery delivery = Delivery::Ramped);
    void settle(const QString &sentText, Delivery delivery = Delivery::Direct);
    // The text without the position commands that ramp instead, and the targets they name.
    QString takeRamped(const QString &text, QList<ChannelPosition> &targets) const;
    RampLimits rampLimits(int channel) const;
    void endMoveOfChangedChannels();
    void dropWaitingTexts();
    uint64_t sendRampStep(const QString &text);
    // A user's position for a channel the runner's timed move drives ends the run first, as
    // Stop would: the move's sent steps settle, and the user's position starts from there.
    void yieldMoveTo(const QString &text);
    // What keeps a timed move's steps within the limits on the engine's thread: a copy of the
    // channels' set-up, refreshed when it changes.
    struct StepLimits {
        QMutex lock;
        ChannelModel channels;
    };
    void refreshStepLimits();
    // Hands the channels' speeds and accelerations to the governor at the wire.
    void syncGovernor();
    std::array<ChannelMotion, ChannelModel::channelCount> m_governed{};

    // RunnerHost
    bool lineWaiting(LineTicket ticket) override;
    int lineCount() override { return m_view->lineCount(); }
    QString lineText(int k) override { return m_view->lineText(k); }
    void focusList() override { m_view->focusList(); }
    void highlightLine(int k) override { m_view->highlightLine(k); }
    void showCommand(const QString &command) override;
    LineTicket send(const QString &command) override;
    void runnerEnded() override { m_view->runnerEnded(); }
    std::optional<ChannelPose> channelPositions() override;
    QString limitedCommands(const QString &commands) override;
    void stepSent(const QString &text) override { settle(text); }
    std::function<QString(const QString &)> stepLimit() override;
    std::optional<QByteArray> sendableAhead(const QString &line) override;
    bool refuses(const QString &line) override {
        return dispatch(line, Source::List, false).refused != Refusal::None;
    }
    // Timed lines this short in a row are samples of a moving target (a recording's lines).
    static constexpr int followedLineMs = 50;
    bool inShortRun(int k);
    int timedLineStart(const TimedLine &line, ChannelPose &from, MoveStart &start) override;

    ChannelModel m_channels;
    BoardConnection m_connection;
    MotionRecording m_recording;
    std::array<bool, ChannelModel::channelCount> m_limitsUnknown{};
    std::function<QByteArray(const QString &)> m_listEncoder;
    // The frame that the texts handed over so far leave open at the board (kept across
    // connections: the board keeps it as long as it is powered).
    QString m_openFrame;
    bool m_startFromModel = false;
    RunnerView *m_view = nullptr;
    // Declared before the runner: its move outlives no thread.
    std::unique_ptr<MoveThread> m_moves;
    std::unique_ptr<SequenceRunner> m_runner;
    ChannelRamps *m_ramps;
    std::shared_ptr<StepLimits> m_stepLimits = std::make_shared<StepLimits>();
};
