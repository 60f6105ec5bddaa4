// Ramps stepped over the wire: at each wake-up, when the step before has left the library's
// queue, one text with the position every moving channel is due to have when that text reaches
// the board. The ramps' clock moves one wire step per text at most: a text handed over late
// carries the travel of one step, and the move ends that much later.
#include "ChannelRamps.h"

#include "ServoCommand.h"
#include "WireGovernor.h"

#include <chrono>

namespace {

qint64 steadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// How often a step that waits for the wire asks again: well under one command's time at 9600
// baud.
constexpr int waitPollMs = 1;
// The system's timers count whole milliseconds, so a wake-up up to one early still hands over
// the step due: a step never goes out sooner than this before its time.
constexpr qint64 earlyUs = 1000;
// One servo frame: the most time a channel's move is reckoned over from one text to the next.
constexpr qint64 servoFrameUs = 20000;

} // namespace

ChannelRamps::ChannelRamps(Send send, Waiting waiting, Clock clock, QObject *parent)
    : QObject(parent), m_send(std::move(send)), m_waiting(std::move(waiting)),
      m_clock(clock ? std::move(clock) : Clock(steadyMicroseconds)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ChannelRamps::wake);
}

bool ChannelRamps::known(int channel) const {
    return channel >= 0 && channel < channelCount &&
           m_channels.at(std::size_t(channel)).sent.has_value();
}

std::optional<int> ChannelRamps::position(int channel) const {
    if (channel < 0 || channel >= channelCount)
        return std::nullopt;
    return m_channels.at(std::size_t(channel)).sent;
}

void ChannelRamps::placed(int channel, int position) {
    if (channel < 0 || channel >= channelCount)
        return;
    Channel &c = m_channels.at(std::size_t(channel));
    c.sent = position;
    c.ramp.reset();
    if (!active()) {
        m_timer.stop();
        m_arrivalUs.reset();
    }
}

RampState ChannelRamps::stateAt(const Channel &channel, qint64 atUs) {
    if (channel.ramp)
        return channel.ramp->stateAt(atUs - channel.startUs);
    return {double(channel.sent.value_or(0)), 0};
}

int ChannelRamps::movingCount() const {
    int moving = 0;
    for (const Channel &c : m_channels)
        moving += c.ramp ? 1 : 0;
    return moving;
}

qint64 ChannelRamps::stepUs() const {
    return m_budget.microsecondsFor(qint64(movingCount()) * m_budget.bytesPerCommand);
}

// The least time between the hand-overs of a channel's command and its next, `commands` apart
// on the wire: each goes as a piece of its own once the wire is nearly free, and one piece
// between may go a byte and a margin late, so the span is that much shorter than its bytes.
// One command's span is a wire frame, the least the wire's rule counts.
qint64 ChannelRamps::spanUs(qint64 commands) const {
    const qint64 bytesUs = m_budget.microsecondsFor(commands * m_budget.bytesPerCommand);
    if (commands <= 1)
        return bytesUs;
    return std::max(m_budget.microsecondsFor(m_budget.bytesPerCommand),
                    bytesUs - m_budget.microsecondsFor(1) - WireGovernor::handOverSlackUs);
}

// The ramps' time one text may carry: one servo frame at most, and no more than the wire time
// from each channel's command in the text before to its command in the next (every moving
// channel, in channel order).
qint64 ChannelRamps::stepAllowedUs() const {
    qint64 allowedUs = std::min(spanUs(movingCount()), servoFrameUs);
    for (int channel = 0; channel < channelCount; ++channel) {
        if (!m_inLastText.at(std::size_t(channel)) || !m_channels.at(std::size_t(channel)).ramp)
            continue;
        qint64 commands = 0;
        for (int other = 0; other < channelCount; ++other) {
            if (other > channel && m_inLastText.at(std::size_t(other)))
                ++commands;
            if (other <= channel && m_channels.at(std::size_t(other)).ramp)
                ++commands;
        }
        allowedUs = std::min(allowedUs, spanUs(commands));
    }
    return allowedUs;
}

// The next text reaches the board one wire step after the last, or when the last ramp ends if
// sooner (the targets just in time). A ramp that ends before others takes no time from theirs:
// its target goes with the next text of them all.
qint64 ChannelRamps::nextArrivalUs(qint64 step) const {
    qint64 endUs = 0;
    for (const Channel &c : m_channels)
        if (c.ramp)
            endUs = std::max(endUs, c.startUs + c.ramp->durationUs());
    return std::min(m_arrivalUs.value_or(0) + step, endUs);
}

// A move starts where the channel's last text handed over puts it, at the speed it has there; a
// channel standing still may go one wire step's travel with the first in-between, no more.
void ChannelRamps::moveTo(int channel, int target, const RampLimits &limits) {
    if (!known(channel))
        return;
    Channel &c = m_channels.at(std::size_t(channel));
    const bool running = m_arrivalUs.has_value();
    c.ramp = Ramp::plan(running ? stateAt(c, *m_arrivalUs) : RampState{double(*c.sent), 0}, target,
                        limits);
    if (!running) {
        // Standing still: as if the last text had reached the board just now.
        m_arrivalUs = m_clock();
    }
    c.startUs = *m_arrivalUs;
    wake();
}

bool ChannelRamps::moving(int channel) const {
    return channel >= 0 && channel < channelCount &&
           m_channels.at(std::size_t(channel)).ramp.has_value();
}

double ChannelRamps::velocity(int channel) const {
    if (!moving(channel) || !m_arrivalUs)
        return 0;
    return stateAt(m_channels.at(std::size_t(channel)), *m_arrivalUs).velocity;
}

std::optional<int> ChannelRamps::target(int channel) const {
    if (!moving(channel))
        return std::nullopt;
    return m_channels.at(std::size_t(channel)).ramp->target();
}

std::optional<RampState> ChannelRamps::state(int channel) const {
    if (!known(channel))
        return std::nullopt;
    const Channel &c = m_channels.at(std::size_t(channel));
    if (m_arrivalUs && c.ramp)
        return stateAt(c, *m_arrivalUs);
    return RampState{double(*c.sent), 0};
}

bool ChannelRamps::active() const {
    for (const Channel &c : m_channels)
        if (c.ramp)
            return true;
    return false;
}

void ChannelRamps::stop() {
    m_timer.stop();
    ++m_generation;
    m_arrivalUs.reset();
    m_inLastText.fill(false);
    for (Channel &c : m_channels)
        c.ramp.reset();
}

void ChannelRamps::forget() {
    stop();
    for (Channel &c : m_channels)
        c.sent.reset();
    m_lastTicket = 0;
}

void ChannelRamps::forget(int channel) {
    if (channel < 0 || channel >= channelCount)
        return;
    Channel &c = m_channels.at(std::size_t(channel));
    c.sent.reset();
    c.ramp.reset();
}

void ChannelRamps::wake() {
    m_timer.stop();
    if (!active() || !m_arrivalUs)
        return;
    const qint64 step = stepUs();
    // Handed over half-way through the text before it on the wire, a text waits in the
    // library's queue and goes the moment the wire is free.
    const qint64 leadUs = step + step / 2;
    const qint64 plannedUs = nextArrivalUs(step);
    const qint64 dueUs = plannedUs - leadUs;
    const qint64 now = m_clock();
    if (now < dueUs - earlyUs) {
        m_timer.start(int((dueUs - now + 999) / 1000));
        return;
    }
    // One text at a time, the exact target too: a newer position would replace the one still
    // waiting in the library's queue, and the board would skip it.
    if (m_lastTicket != 0 && m_waiting(m_lastTicket)) {
        m_timer.start(waitPollMs);
        return;
    }
    // A text handed over now reaches the board its own wire time from now at the soonest. Later
    // than planned, the wire stood idle (a busy thread, a wire held by other texts): every ramp
    // waits for the time lost, so the text carries one step's travel, never the delay's.
    const qint64 lateUs = std::max<qint64>(0, now + step - plannedUs);
    // A text of many channels takes longer than a servo frame on the wire, and a channel's
    // command may come sooner after its one before than the whole text lasts (a channel before
    // it left the texts): each moves no more than the time since its command before allows, one
    // servo frame's travel at most, and the move ends later.
    const qint64 beyondUs =
        std::max<qint64>(0, plannedUs - m_arrivalUs.value_or(0) - stepAllowedUs());
    for (Channel &c : m_channels)
        if (c.ramp)
            c.startUs += lateUs + beyondUs;
    const qint64 arrivesUs = plannedUs + lateUs;
    const auto endsBy = [arrivesUs](const Channel &c) {
        return arrivesUs - c.startUs >= c.ramp->durationUs();
    };

    QString text;
    std::array<std::optional<int>, channelCount> sending{};
    for (int channel = 0; channel < channelCount; ++channel) {
        const Channel &c = m_channels.at(std::size_t(channel));
        if (!c.ramp)
            continue;
        // Every moving channel is in every text, so the time since its last position is the
        // text's own, which the step above was reckoned for; the exact target goes out last.
        const int position = c.ramp->positionAt(arrivesUs - c.startUs);
        {
            text += servoCommand(channel, position);
            sending.at(std::size_t(channel)) = position;
        }
    }
    if (!text.isEmpty()) {
        const quint64 generation = m_generation;
        const uint64_t ticket = m_send(text);
        // The send found the board gone: every ramp is forgotten already.
        if (generation != m_generation)
            return;
        // Refused (the library's queue is full): the board stands where the texts before put it.
        if (ticket == 0) {
            stop();
            return;
        }
        m_lastTicket = ticket;
        for (std::size_t channel = 0; channel < sending.size(); ++channel) {
            m_inLastText.at(channel) = sending.at(channel).has_value();
            if (sending.at(channel))
                m_channels.at(channel).sent = sending.at(channel);
        }
    }
    m_arrivalUs = arrivesUs;
    for (Channel &c : m_channels)
        if (c.ramp && endsBy(c))
            c.ramp.reset();
    if (!active()) {
        m_arrivalUs.reset();
        emit settled();
        return;
    }
    // Woken again when the next text is due.
    const qint64 nextStep = stepUs();
    const qint64 nextUs = nextArrivalUs(nextStep) - (nextStep + nextStep / 2);
    m_timer.start(int(std::max<qint64>(0, (nextUs - m_clock()) / 1000)));
}
