// The sequence runner.
#include "SequenceRunner.h"

#include "TimedLine.h"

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
}

void SequenceRunner::start() {
    m_ticker.setEnabled(true);
}

void SequenceRunner::stop() {
    // A line the engine's thread sent before the stop counts; the one after it stays next.
    LineTicket ticket = 0;
    const int prepared = m_preparedLine;
    if (takePreparedLine(ticket) && prepared == m_nextLine) {
        m_lastTicket = ticket;
        const int lines = m_host.lineCount();
        m_nextLine = m_nextLine < lines - 1 ? m_nextLine + 1 : 0;
    }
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
    prepareNextLine();
}

void SequenceRunner::prepareNextLine() {
    if (!m_engineThread || !m_ticker.enabled() || m_motion.moving() || m_endAfterMove)
        return;
    const std::optional<int64_t> due = m_ticker.nextDue();
    if (!due || m_nextLine < 0 || m_nextLine >= m_host.lineCount())
        return;
    const QString text = m_host.lineText(m_nextLine);
    const std::optional<QByteArray> bytes = m_host.sendableAhead(text);
    if (!bytes)
        return;
    m_preparedLine = m_nextLine;
    m_preparedText = text;
    m_engineThread->armLine(*due, *bytes, m_lastTicket);
}

bool SequenceRunner::takePreparedLine(LineTicket &ticket) {
    if (m_preparedLine < 0)
        return false;
    m_preparedLine = -1;
    const MoveThread::ArmedLine armed = m_engineThread->takeLine();
    if (!armed.sent)
        return false;
    ticket = armed.ticket;
    // Settled as the engine would have settled it; a timed line after it starts from there.
    m_host.stepSent(m_preparedText);
    m_pose.sent(boardPositions(m_host.limitedCommands(m_preparedText)), m_host.channelPositions());
    return true;
}

void SequenceRunner::dropPreparedLine() {
    if (m_preparedLine >= 0 && !m_engineThread->keepLineIfSent())
        m_preparedLine = -1;
}

LineTicket SequenceRunner::sendLine(const QString &text) {
    m_motion.stop();
    // Sent already at its tick from the engine's thread: counted, not sent again.
    const int prepared = m_preparedLine;
    if (LineTicket ticket = 0; takePreparedLine(ticket) && prepared == m_nextLine)
        return ticket;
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
            const int durationMs = m_host.timedLineStart(*timed, from);
            m_motion.begin(commands + QLatin1Char('T') + QString::number(durationMs), from);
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
