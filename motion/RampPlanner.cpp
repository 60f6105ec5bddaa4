// Planning speed- and acceleration-limited moves.
#include "RampPlanner.h"

#include "ServoCommand.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();
// Far below a microsecond of pulse: what floating point leaves over is not a distance.
constexpr double tiny = 1e-9;

double limitOf(int value) {
    return value > 0 ? double(value) : unlimited;
}

double signOf(double value) {
    return value < 0 ? -1.0 : 1.0;
}

QString textOf(const QList<ChannelPosition> &positions) {
    QString text;
    for (const ChannelPosition &p : positions)
        text += servoCommand(p.channel, p.position);
    return text;
}

} // namespace

Ramp::Ramp(int target) : m_target(target) {}

void Ramp::addPhase(double seconds, double position, double velocity, double acceleration) {
    if (seconds <= 0)
        return;
    m_phases.at(std::size_t(m_phaseCount++)) = {seconds, position, velocity, acceleration};
    m_seconds += seconds;
}

Ramp Ramp::plan(RampState start, int target, const RampLimits &limits) {
    Ramp ramp(std::clamp(target, limits.minimum, std::max(limits.minimum, limits.maximum)));
    ramp.m_minimum = limits.minimum;
    ramp.m_maximum = std::max(limits.minimum, limits.maximum);
    const double topSpeed = limitOf(limits.speed);
    const double accel = limitOf(limits.accel);
    const double goal = ramp.m_target;
    double position = start.position;
    double velocity = start.velocity;

    if (accel == unlimited) {
        // The speed changes at once, so how the channel moved before does not matter.
        const double distance = goal - position;
        if (topSpeed != unlimited && std::abs(distance) > tiny)
            ramp.addPhase(std::abs(distance) / topSpeed, position, signOf(distance) * topSpeed, 0);
    } else {
        double distance = goal - position;
        double direction = std::abs(distance) > tiny ? signOf(distance) : signOf(velocity);
        double towards = velocity * direction;
        if (towards < 0 || towards * towards / (2 * accel) > std::abs(distance) + tiny) {
            // Moving away, or too fast to stop on the target: stand still first.
            const double seconds = std::abs(velocity) / accel;
            ramp.addPhase(seconds, position, velocity, -signOf(velocity) * accel);
            position += velocity * seconds / 2;
            velocity = 0;
            distance = goal - position;
            direction = signOf(distance);
            towards = 0;
        }
        const double length = std::abs(distance);
        if (length > tiny || std::abs(towards) > tiny) {
            // The peak where speeding up from `towards` meets slowing down to a stop, unless the
            // top speed comes first. Faster than the top speed already, slow to it first.
            const double peak =
                std::min(topSpeed, std::sqrt(accel * length + towards * towards / 2));
            const double change = std::abs(peak - towards) / accel;
            const double changeLength = (towards + peak) / 2 * change;
            const double stop = peak / accel;
            const double stopLength = peak * stop / 2;
            const double cruise = std::max(0.0, length - changeLength - stopLength) / peak;

            ramp.addPhase(change, position, direction * towards,
                          direction * (peak >= towards ? accel : -accel));
            position += direction * changeLength;
            ramp.addPhase(cruise, position, direction * peak, 0);
            position += direction * peak * cruise;
            ramp.addPhase(stop, position, direction * peak, -direction * accel);
        }
    }
    ramp.m_durationUs = qint64(std::ceil(ramp.m_seconds * 1e6 - 1e-3));
    return ramp;
}

RampState Ramp::stateAt(qint64 elapsedUs) const {
    double t = double(std::max<qint64>(0, elapsedUs)) / 1e6;
    if (t >= m_seconds)
        return {double(m_target), 0};
    for (int i = 0; i < m_phaseCount; ++i) {
        const Phase &phase = m_phases.at(std::size_t(i));
        if (t < phase.seconds || i == m_phaseCount - 1) {
            return {phase.position + phase.velocity * t + phase.acceleration * t * t / 2,
                    phase.velocity + phase.acceleration * t};
        }
        t -= phase.seconds;
    }
    return {double(m_target), 0};
}

int Ramp::positionAt(qint64 elapsedUs) const {
    if (double(elapsedUs) >= m_seconds * 1e6)
        return m_target;
    const double position =
        std::clamp(stateAt(elapsedUs).position, double(m_minimum), double(m_maximum));
    return int(std::lround(position));
}

QList<MotionStep> planRampSteps(const QList<ChannelRamp> &ramps, qint64 startUs,
                                const WireBudget &budget) {
    MotionStep last;
    qint64 durationUs = 0;
    int moving = 0;
    for (const ChannelRamp &each : ramps) {
        last.positions.append({each.channel, each.ramp.target()});
        durationUs = std::max(durationUs, each.ramp.durationUs());
        if (each.ramp.durationUs() > 0) // a jump goes out with the first step
            ++moving;
    }
    last.text = textOf(last.positions);
    const qint64 stepUs = budget.microsecondsFor(qint64(moving) * budget.bytesPerCommand);
    const qint64 lastUs = budget.microsecondsFor(last.text.size());
    const qint64 room = durationUs - lastUs;
    last.atUs = startUs + std::max<qint64>(0, room);
    if (moving == 0 || stepUs <= 0 || room < stepUs)
        return {last};

    // As many in-betweens as fit before the last step, spread evenly, each at least one wire
    // step after the one before; a step carries where its channels are due when it arrives.
    const qint64 count = room / stepUs;
    QList<int> sent;
    for (const ChannelRamp &each : ramps)
        sent.append(each.ramp.positionAt(0));
    QList<MotionStep> steps;
    for (qint64 i = 0; i < count; ++i) {
        MotionStep step;
        step.atUs = startUs + i * room / count;
        const qint64 arrivesUs = step.atUs - startUs + stepUs;
        for (qsizetype r = 0; r < ramps.size(); ++r) {
            const int position = ramps.at(r).ramp.positionAt(arrivesUs);
            if (position != sent.at(r)) {
                sent[r] = position;
                step.positions.append({ramps.at(r).channel, position});
            }
        }
        if (!step.positions.isEmpty()) {
            step.text = textOf(step.positions);
            steps.append(step);
        }
    }
    steps.append(last);
    return steps;
}

namespace {

// Whether the cosine ease over `seconds` with the start velocity carried on, d e(x) +
// v T x (1 - x)^2, keeps the channel within its speed and acceleration everywhere.
bool keepsWithin(const TimedTravel &channel, double seconds) {
    const double distance = double(channel.to) - double(channel.from);
    const double v = channel.velocity;
    const double speed = limitOf(channel.limits.speed);
    const double accel = limitOf(channel.limits.accel);
    constexpr int samples = 200;
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i <= samples; ++i) {
        const double x = double(i) / samples;
        const double velocity =
            distance * pi / 2 * std::sin(pi * x) / seconds + v * (1 - x) * (1 - 3 * x);
        const double acceleration =
            distance * pi * pi / 2 * std::cos(pi * x) / (seconds * seconds) +
            v * (6 * x - 4) / seconds;
        // A hair over, for what floating point leaves at an exact fit.
        if (std::abs(velocity) > speed * (1 + 1e-9) + tiny ||
            std::abs(acceleration) > accel * (1 + 1e-9) + tiny)
            return false;
    }
    return true;
}

} // namespace

int stretchedDurationMs(int requestedMs, const QList<TimedTravel> &channels) {
    double neededSeconds = 0;
    for (const TimedTravel &channel : channels) {
        if (channel.velocity != 0) {
            // Doubled until it keeps within, then halved back to the least whole millisecond.
            double low = 0;
            double high = 0.001;
            while (!keepsWithin(channel, high) && high < 3600)
                high *= 2;
            while (high - low > 0.0005) {
                const double middle = (low + high) / 2;
                (keepsWithin(channel, middle) ? high : low) = middle;
            }
            neededSeconds = std::max(neededSeconds, high);
            continue;
        }
        const double distance = std::abs(double(channel.to) - double(channel.from));
        if (channel.limits.speed > 0)
            neededSeconds =
                std::max(neededSeconds, std::numbers::pi * distance / (2.0 * channel.limits.speed));
        if (channel.limits.accel > 0)
            neededSeconds =
                std::max(neededSeconds,
                         std::numbers::pi * std::sqrt(distance / (2.0 * channel.limits.accel)));
    }
    // Rounded up to whole milliseconds, less a hair so that an exact fit is not stretched.
    const double neededMs = std::ceil(neededSeconds * 1000 - 1e-6);
    return int(
        std::max(double(requestedMs), std::min(neededMs, double(std::numeric_limits<int>::max()))));
}
