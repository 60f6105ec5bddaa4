// The sequence runner.
#include "SequenceRunner.h"

#include "TimedLine.h"

#include <algorithm>

TickOutcome runnerStep(RunnerHost &host, int &runIndex, bool loop) {
    return runnerStep(host, runIndex, loop,
                      [&host](const QString &text) { return host.send(text); });
}

TickOutcome runnerStep(RunnerHost &host, int &runIndex, bool loop,
                       const std::function<LineTicket(const QString &)> &send) {
    TickOutcome outcome;
    if (host.lineCount() == 0)
        return outcome;
    host.focusList();
    host.highlightLine(runIndex);
    host.showCommand(host.lineText(runIndex));
    // Read afresh: the list may have changed while the line was shown.
    outcome.ticket = send(host.lineText(runIndex));
    outcome.sent = true;

    // The list may have changed during the tick: compare with its length now.
    const int lines = host.lineCount();
    if (runIndex < lines - 1) {
        ++runIndex;
        return outcome;
    }
    runIndex = 0;
    outcome.ended = !loop;
    return outcome;
}

ScheduleTicker::ScheduleTicker(QObject *parent, AbsoluteTimer::Clock clock)
    : QObject(parent), m_timer(this, std::move(clock)) {
    connect(&m_timer, &AbsoluteTimer::timeout, this, [this] {
        if (onTick)
            onTick();
    });
}

void ScheduleTicker::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

void ScheduleTicker::setInterval(int ms) {
    if (ms == m_interval)
        return;
    m_interval = ms;
    m_timer.stop();
    update();
}

std::optional<int64_t> ScheduleTicker::nextDue() const {
    return m_timer.isActive() ? std::optional<int64_t>(m_timer.nextDue()) : std::nullopt;
}

void ScheduleTicker::update() {
    if (!m_enabled)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start(m_interval);
}

SequenceRunner::SequenceRunner(RunnerHost &host, RunTicker &ticker, int &nextLine, bool &loop,
                               QObject *parent)
    : QObject(parent), m_host(host), m_ticker(ticker), m_nextLine(nextLine), m_loop(loop),
      m_motion([this](const MotionStep &step) { return sendStep(step); }) {
    m_waitPoll.setInterval(waitPollMs);
    m_waitPoll.setTimerType(Qt::PreciseTimer);
    connect(&m_waitPoll, &QTimer::timeout, this, &SequenceRunner::pollOwedLine);
    m_motion.setDeliver([this](const std::function<void()> &wake) { m_ticker.deliver(wake); });
    // A step of several channels is newest-wins like a single command: it waits for the one
    // before it to leave the library's queue.
    m_motion.setWireFree([this](uint64_t ticket) { return !m_host.lineWaiting(ticket); });
    // A timed line lasts its own time: the next line goes out as soon as the move has ended
    // and its last step has left the queue, whether or not a tick came meanwhile.
    connect(&m_motion, &LineMotion::ended, this, [this] {
        if (m_endAfterMove) {
            m_endAfterMove = false;
            m_host.runnerEnded();
        } else if (running()) {
            m_owed = true;
            m_owedToMove = true;
            if (!m_waitPoll.isActive())
                m_waitPoll.start();
        }
    });
}

void SequenceRunner::playMovesOn(MoveThread &thread) {
    m_engineThread = &thread;
    m_motion.playOn(
        &thread, [this] { return m_host.stepLimit(); },
        [this](const MotionStep &step, uint64_t ticket) {
            m_lastTicket = ticket;
            m_host.stepSent(step.text);
            m_host.moveStepped(step.positions);
            m_pose.sent(step.positions, m_host.channelPositions());
        });
    // Each line the thread sent is counted here as soon as this thread is free, through the
    // ticker's error guard like a tick.
    thread.setAheadReport([this] { m_ticker.deliver([this] { catchUp(false); }); });
}

void SequenceRunner::start() {
    m_ticker.setEnabled(true);
}

void SequenceRunner::stop() {
    // Lines the engine's thread sent before the stop count (as during the run); the one after
    // them stays next.
    dropAhead(false);
    m_ticker.setEnabled(false);
    m_owed = false;
    m_owedToMove = false;
    m_endAfterMove = false;
    m_waitPoll.stop();
    // A move stops where it is.
    m_motion.stop();
}

SequenceRunner::State SequenceRunner::state() const {
    if (!running())
        return State::Idle;
    if (m_endAfterMove)
        return State::Finishing;
    if (m_motion.moving())
        return State::InMove;
    if (m_owed)
        return State::WaitingForWire;
    return State::Ticking;
}

bool SequenceRunner::previousLineBusy() {
    return m_motion.moving() || (m_lastTicket != 0 && m_host.lineWaiting(m_lastTicket));
}

void SequenceRunner::tick() {
    if (catchUp(true))
        return;
    lineDue();
}

void SequenceRunner::lineDue() {
    // The list follows the wire: a line goes out only once the one before it has, so the
    // highlighted line is the one the board is receiving. Only the runner's own line counts.
    if (m_motion.moving()) {
        // The move's end starts the poll.
        m_owed = true;
        m_owedToMove = true;
        return;
    }
    if (m_lastTicket != 0 && m_host.lineWaiting(m_lastTicket)) {
        m_owed = true;
        if (!m_waitPoll.isActive())
            m_waitPoll.start();
        return;
    }
    sendNextLine();
}

void SequenceRunner::pollOwedLine() {
    if (!m_owed || !running()) {
        m_owed = false;
        m_waitPoll.stop();
        return;
    }
    if (m_ticker.held())
        return;
    // Held while the question is asked: a host call that fails is shown once, not once a poll.
    m_waitPoll.stop();
    m_ticker.deliver([this] {
        if (m_motion.moving())
            return; // the move's end starts the poll again
        if (m_lastTicket != 0 && m_host.lineWaiting(m_lastTicket))
            m_waitPoll.start();
        else
            sendNextLine();
    });
}

void SequenceRunner::sendNextLine() {
    // Never beside lines the engine's thread may still send: those it sent count first.
    dropRunAhead();
    m_owed = false;
    m_waitPoll.stop();
    const bool afterMove = m_owedToMove;
    m_owedToMove = false;
    const int line = m_nextLine;
    const TickOutcome outcome = runnerStep(m_host, m_nextLine, m_loop,
                                           [this](const QString &text) { return sendLine(text); });
    if (!outcome.sent)
        return;
    m_lastTicket = outcome.ticket;
    emit lineSent(line, outcome.ticket);
    if (outcome.ended && m_motion.moving()) {
        // A timed last line plays to its end: the ticks stop now, the runner with the move.
        m_ticker.setEnabled(false);
        m_endAfterMove = true;
    } else if (outcome.ended) {
        stop();
        m_host.runnerEnded();
    } else if (afterMove && running()) {
        // The interval counts from this line's start, not from the tick the move held up.
        m_ticker.setEnabled(false);
        m_ticker.setEnabled(true);
    }
    runAhead();
}

void SequenceRunner::runAhead() {
    if (!m_engineThread || !m_ticker.enabled() || m_motion.moving() || m_endAfterMove)
        return;
    const int lines = m_host.lineCount();
    const int64_t intervalNs = int64_t(m_ticker.interval()) * 1000000;
    if (!m_ahead) {
        // Starts after a line sent here: the next goes at the next tick.
        const std::optional<int64_t> due = m_ticker.nextDue();
        if (!due || intervalNs <= 0 || m_nextLine < 0 || m_nextLine >= lines)
            return;
        m_ahead = AheadCursor{m_nextLine, *due};
        m_sentSinceTick = 0;
    }
    const int64_t horizon = AbsoluteTimer::steadyNow() + aheadHorizonNs;
    QList<MoveThread::AheadLine> batch;
    while (m_ahead->line >= 0 && m_ahead->line < lines && m_handed.size() < aheadLines &&
           (m_handed.isEmpty() || m_ahead->due <= horizon)) {
        const QString text = m_host.lineText(m_ahead->line);
        const std::optional<QByteArray> bytes = m_host.sendableAhead(text);
        // Its tick sends a line that may not go ahead, and the lines after it.
        if (!bytes)
            break;
        m_handed.append({++m_handedId, m_ahead->line, text});
        batch.append({m_handedId, m_ahead->due, *bytes});
        m_ahead->due += intervalNs;
        // Past the last line: the first again when looping, else the run ends with it.
        m_ahead->line = m_ahead->line < lines - 1 ? m_ahead->line + 1 : m_loop ? 0 : -1;
    }
    if (!batch.isEmpty())
        m_engineThread->runAhead(batch, m_lastTicket, intervalNs);
}

bool SequenceRunner::catchUp(bool tick) {
    if (!m_ahead)
        return false;
    bool refused = false;
    for (const MoveThread::AheadSent &sent : m_engineThread->takeAheadSent()) {
        if (m_handed.isEmpty() || m_handed.constFirst().id != sent.id)
            continue;
        const Handed handed = m_handed.takeFirst();
        countSentAhead(handed.line, handed.text, sent.ticket);
        refused = refused || sent.ticket == 0;
    }
    // What the lines counted ran (the view, the set-up) may have stopped or dropped the run.
    if (!m_ahead)
        return true;
    // The library refused a line (the thread sent nothing after it): the ticks take over.
    if (refused) {
        dropAhead();
        return true;
    }
    if (tick) {
        if (m_ahead->line < 0 && m_handed.isEmpty()) {
            // The last line went out and the runner does not loop.
            stop();
            m_host.runnerEnded();
            return true;
        }
        if (m_sentSinceTick == 0) {
            // The tick came before its line went from the thread, or its line may not go
            // ahead: it sends the line itself, unless the thread sent one meanwhile.
            return dropAhead() > 0 || !running();
        }
        // A late tick that found two lines sent also stands for the tick that follows it at
        // once (a late timer gives the latest tick due right after), so that one does not
        // send the next line an interval early.
        m_sentSinceTick = std::min(m_sentSinceTick - 1, 1);
        runAhead();
        // The thread stopped before a line that may not go ahead, and that line's time has
        // come already (this tick came late): it goes now, unless the timer's next tick is
        // due already and sends it (else the line after it would go an interval early).
        const int64_t now = AbsoluteTimer::steadyNow();
        const std::optional<int64_t> nextTick = m_ticker.nextDue();
        if (m_handed.isEmpty() && now >= m_ahead->due && (!nextTick || *nextTick > now))
            return dropAhead() > 0 || !running();
        return true;
    }
    runAhead();
    return true;
}

void SequenceRunner::countSentAhead(int line, const QString &text, LineTicket ticket) {
    m_host.focusList();
    m_host.highlightLine(line);
    m_host.showCommand(text);
    m_lastTicket = ticket;
    ++m_sentSinceTick;
    // Settled as the engine would have settled it; a timed line after it starts from there.
    // A line the library refused (the board going, a full queue) counts but moved nothing.
    if (ticket != 0) {
        m_host.stepSent(text);
        m_pose.sent(boardPositions(m_host.limitedCommands(text)), m_host.channelPositions());
    }
    const int lines = m_host.lineCount();
    m_nextLine = line < lines - 1 ? line + 1 : 0;
    emit lineSent(line, ticket);
}

int SequenceRunner::dropAhead(bool mayEnd) {
    if (!m_ahead)
        return 0;
    const QList<MoveThread::AheadSent> sent = m_engineThread->dropAhead();
    const bool lastLineSent = m_ahead->line < 0;
    m_ahead.reset();
    const QList<Handed> handed = std::exchange(m_handed, {});
    int counted = 0;
    for (const MoveThread::AheadSent &s : sent) {
        const auto it = std::find_if(handed.cbegin(), handed.cend(),
                                     [&s](const Handed &h) { return h.id == s.id; });
        if (it == handed.cend())
            continue;
        countSentAhead(it->line, it->text, s.ticket);
        ++counted;
    }
    // Everything up to the last line went out and the runner does not loop: the run is over.
    if (mayEnd && lastLineSent && counted == handed.size() && m_ticker.enabled()) {
        stop();
        m_host.runnerEnded();
    }
    return counted;
}

LineTicket SequenceRunner::sendLine(const QString &text) {
    m_motion.stop();
    if (m_host.refuses(text))
        return m_host.send(text);
    if (looksTimed(text))
        emit malformedTimedLine(m_nextLine, text);
    if (std::optional<TimedLine> timed = parseTimedLine(text)) {
        const QString commands = m_host.limitedCommands(timed->commands);
        const QString line = commands + QLatin1Char('T') + QString::number(timed->durationMs);
        timed = parseTimedLine(line);
        if (timed) {
            ChannelPose from = m_pose.startFor(timed->targets, m_host.channelPositions());
            MoveStart start;
            const int durationMs = m_host.timedLineStart(*timed, from, start);
            m_motion.begin(commands + QLatin1Char('T') + QString::number(durationMs), from,
                           WireBudget{}, start);
            return m_motion.lastTicket();
        }
    }
    const LineTicket ticket = m_host.send(text);
    // What the board acts on, within the limits: a timed line after it starts from there.
    m_pose.sent(boardPositions(m_host.limitedCommands(text)), m_host.channelPositions());
    return ticket;
}

LineTicket SequenceRunner::sendStep(const MotionStep &step) {
    const LineTicket ticket = m_host.send(step.text);
    m_lastTicket = ticket;
    m_host.moveStepped(step.positions);
    m_pose.sent(step.positions, m_host.channelPositions());
    return ticket;
}
