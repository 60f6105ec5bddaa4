// The sequence runner.
#include "SequenceRunner.h"

TickOutcome runnerStep(RunnerHost &host, int &runIndex, bool loop) {
    TickOutcome outcome;
    if (host.lineCount() == 0)
        return outcome;
    host.focusList();
    host.highlightLine(runIndex);
    host.showCommand(host.lineText(runIndex));
    // Read afresh: the list may have changed while the line was shown.
    outcome.ticket = host.send(host.lineText(runIndex));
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

void ScheduleTicker::update() {
    if (!m_enabled)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start(m_interval);
}

SequenceRunner::SequenceRunner(RunnerHost &host, RunTicker &ticker, int &nextLine, bool &loop,
                               QObject *parent)
    : QObject(parent), m_host(host), m_ticker(ticker), m_nextLine(nextLine), m_loop(loop) {
    m_waitPoll.setInterval(waitPollMs);
    m_waitPoll.setTimerType(Qt::PreciseTimer);
    connect(&m_waitPoll, &QTimer::timeout, this, &SequenceRunner::pollOwedLine);
}

void SequenceRunner::start() {
    m_ticker.setEnabled(true);
}

void SequenceRunner::stop() {
    m_ticker.setEnabled(false);
    m_owed = false;
    m_waitPoll.stop();
}

void SequenceRunner::tick() {
    // The list follows the wire: a line goes out only once the one before it has, so the
    // highlighted line is the one the board is receiving. Only the runner's own line counts.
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
        if (m_host.lineWaiting(m_lastTicket))
            m_waitPoll.start();
        else
            sendNextLine();
    });
}

void SequenceRunner::sendNextLine() {
    m_owed = false;
    m_waitPoll.stop();
    const int line = m_nextLine;
    const TickOutcome outcome = runnerStep(m_host, m_nextLine, m_loop);
    if (!outcome.sent)
        return;
    m_lastTicket = outcome.ticket;
    emit lineSent(line, outcome.ticket);
    if (outcome.ended) {
        stop();
        m_host.runnerEnded();
    }
}
