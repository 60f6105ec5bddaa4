// Ramps stepped over the wire: at each wake-up, when the step before has left the library's
// queue, one text with the position every moving channel is due to have when that text reaches
// the board.
#include "ChannelRamps.h"

#include "ServoCommand.h"

#include <chrono>

namespace {

qint64 steadyMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// How often a step that waits for the wire asks again: well under one command's time at 9600
// baud.
constexpr int waitPollMs = 1;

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
}

RampState ChannelRamps::stateNow(const Channel &channel, qint64 nowUs) const {
    if (channel.ramp)
        return channel.ramp->stateAt(nowUs - channel.startUs);
    return {double(channel.sent.value_or(0)), 0};
}

void ChannelRamps::moveTo(int channel, int target, const RampLimits &limits) {
    if (!known(channel))
        return;
    Channel &c = m_channels.at(std::size_t(channel));
    const qint64 now = m_clock();
    c.ramp = Ramp::plan(stateNow(c, now), target, limits);
    c.startUs = now;
    wake();
}

bool ChannelRamps::moving(int channel) const {
    return channel >= 0 && channel < channelCount &&
           m_channels.at(std::size_t(channel)).ramp.has_value();
}

bool ChannelRamps::active() const {
    for (const Channel &c : m_channels)
        if (c.ramp)
            return true;
    return false;
}

void ChannelRamps::stop() {
    m_timer.stop();
    for (Channel &c : m_channels)
        c.ramp.reset();
}

void ChannelRamps::forget() {
    stop();
    for (Channel &c : m_channels)
        c.sent.reset();
    m_lastTicket = 0;
}

void ChannelRamps::wake() {
    m_timer.stop();
    if (!active())
        return;
    int moving = 0;
    for (const Channel &c : m_channels)
        moving += c.ramp ? 1 : 0;
    const qint64 stepUs = m_budget.microsecondsFor(qint64(moving) * m_budget.bytesPerCommand);
    // A text handed over now reaches the board after the one on the wire (half a step on
    // average) and its own time there.
    const qint64 leadUs = stepUs + stepUs / 2;
    const qint64 now = m_clock();
    const qint64 arrivesUs = now + leadUs;
    const auto endsBy = [](const Channel &c, qint64 atUs) {
        return atUs - c.startUs >= c.ramp->durationUs();
    };
    bool targetDue = false;
    for (const Channel &c : m_channels)
        targetDue = targetDue || (c.ramp && endsBy(c, arrivesUs));
    // One in-between at a time: the wire decides when the next one goes. An exact target goes
    // when due even so: it replaces its channel's in-between still waiting in the queue.
    if (!targetDue && m_lastTicket != 0 && m_waiting(m_lastTicket)) {
        m_timer.start(waitPollMs);
        return;
    }

    QString text;
    QList<int> finished;
    for (int channel = 0; channel < channelCount; ++channel) {
        Channel &c = m_channels.at(std::size_t(channel));
        if (!c.ramp)
            continue;
        // The exact target goes out last, even where the in-betweens already reached it.
        const bool last = endsBy(c, arrivesUs);
        const int position = c.ramp->positionAt(arrivesUs - c.startUs);
        if (last || position != c.sent) {
            text += servoCommand(channel, position);
            c.sent = position;
        }
        if (last)
            finished.append(channel);
    }
    for (const int channel : finished)
        m_channels.at(std::size_t(channel)).ramp.reset();
    if (!text.isEmpty()) {
        const uint64_t ticket = m_send(text);
        if (ticket != 0)
            m_lastTicket = ticket;
    }
    if (!active()) {
        emit settled();
        return;
    }
    // The next in-between is due once this one has had its time on the wire; a target just in
    // time to arrive when its ramp ends.
    const qint64 wokenUs = m_clock();
    qint64 nextUs = wokenUs + stepUs;
    for (const Channel &c : m_channels)
        if (c.ramp)
            nextUs = std::min(nextUs, c.startUs + c.ramp->durationUs() - leadUs);
    m_timer.start(int(std::max<qint64>(0, (nextUs - wokenUs) / 1000)));
}
