// The governor's bounds: speed and acceleration over the time between two positions leaving.
#include "WireGovernor.h"

#include "BoardProtocol.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr qint64 extraSlackUs = WireGovernor::handOverSlackUs;

} // namespace

void WireGovernor::setBaud(qint32 baud) {
    if (baud > 0)
        m_byteUs = std::max<qint64>(1, (10'000'000 + baud / 2) / baud);
}

void WireGovernor::setMotion(int channel, Motion motion) {
    if (channel >= 0 && channel < channelCount)
        m_motion.at(std::size_t(channel)) = motion;
}

WireGovernor::Motion WireGovernor::motion(int channel) const {
    if (channel < 0 || channel >= channelCount)
        return {};
    return m_motion.at(std::size_t(channel));
}

void WireGovernor::reset() {
    forgetOwed();
    m_left.fill(std::nullopt);
    m_maybe.fill(std::nullopt);
    m_waiting.clear();
    m_queuedBytes = 0;
    m_prepared.reset();
}

std::optional<int> WireGovernor::leftPosition(int channel) const {
    if (channel < 0 || channel >= channelCount || !m_left.at(std::size_t(channel)))
        return std::nullopt;
    return m_left.at(std::size_t(channel))->position;
}

qint64 WireGovernor::clampDt(qint64 us) const {
    return std::clamp(us, frameUs(), servoFrameUs);
}

qint64 WireGovernor::leaveLowUs(qint64 nowUs, qint64 bytesBefore) const {
    return nowUs + std::max<qint64>(0, bytesBefore * m_byteUs - m_byteUs - extraSlackUs);
}

WireGovernor::Candidate WireGovernor::afterLeft(const State &state, qint64 leaveUs) const {
    return {state, clampDt(leaveUs - state.atUs)};
}

std::optional<std::pair<std::size_t, std::size_t>> WireGovernor::lastWaiting(int channel) const {
    for (std::size_t t = m_waiting.size(); t-- > 0;) {
        const std::vector<Frame> &frames = m_waiting[t].frames;
        for (std::size_t f = frames.size(); f-- > 0;)
            if (frames[f].channel == channel)
                return std::pair{t, f};
    }
    return std::nullopt;
}

bool WireGovernor::replaceable(std::size_t textIndex) const {
    for (std::size_t t = textIndex; t < m_waiting.size(); ++t)
        if (!m_waiting[t].single)
            return false;
    return true;
}

std::vector<WireGovernor::Candidate>
WireGovernor::candidates(int channel, qint64 absStart, qint64 leaveUs, qint64 bytesBefore,
                         bool single, const std::vector<Frame> &earlier) const {
    const auto byBytes = [this](qint64 bytes) {
        return clampDt(bytes * m_byteUs - m_byteUs - extraSlackUs);
    };
    // An earlier frame of this very text: the board gets both, in order.
    for (auto f = earlier.rbegin(); f != earlier.rend(); ++f) {
        if (f->channel != channel)
            continue;
        const qint64 dt = byBytes(absStart - (m_prepared->absStart + f->start));
        return {Candidate{{f->position, f->velocity, 0}, dt}};
    }
    const auto fromLeft = [&](qint64 atUs, qint64 bytes) {
        std::vector<Candidate> out;
        for (const auto *state : {&m_left, &m_maybe})
            if (const auto &s = state->at(std::size_t(channel)))
                out.push_back(afterLeft(*s, std::max(atUs, s->nextLowUs + bytes * m_byteUs)));
        return out;
    };
    const auto waiting = lastWaiting(channel);
    if (!waiting)
        return fromLeft(leaveUs, bytesBefore);
    const Text &text = m_waiting[waiting->first];
    const Frame &frame = text.frames[waiting->second];
    const qint64 dt = byBytes(absStart - (text.absStart + frame.start));
    std::vector<Candidate> out{Candidate{{frame.position, frame.velocity, 0}, dt}};
    // The library may put this one in that one's place: the board then sees what came before it.
    if (single && text.single && replaceable(waiting->first)) {
        out.front().replaceable = true;
        std::optional<std::pair<std::size_t, std::size_t>> before;
        for (std::size_t t = waiting->first; t-- > 0 && !before;) {
            const std::vector<Frame> &frames = m_waiting[t].frames;
            for (std::size_t f = frames.size(); f-- > 0;)
                if (frames[f].channel == channel) {
                    before = std::pair{t, f};
                    break;
                }
        }
        if (before) {
            const Text &t = m_waiting[before->first];
            const Frame &f = t.frames[before->second];
            const qint64 dt2 = byBytes(text.absStart - (t.absStart + f.start));
            out.push_back(Candidate{{f.position, f.velocity, 0}, dt2});
        } else {
            // In that one's slot it leaves no sooner than the slot, behind what waits before.
            const std::vector<Candidate> left = fromLeft(std::max(m_nowUs, text.leaveUs), 0);
            out.insert(out.end(), left.begin(), left.end());
        }
    }
    return out;
}

WireGovernor::Bounds WireGovernor::bounds(const Candidate &from, Motion motion) const {
    const double dt = double(from.dtUs) / 1e6;
    const double p = from.state.position;
    Bounds b;
    if (motion.speed > 0) {
        b.low = p - motion.speed * dt - roundingUs;
        b.high = p + motion.speed * dt + roundingUs;
    }
    if (motion.accel > 0) {
        // The velocity before is its travel over its counted time, however long the gap was:
        // a text of several channels spaces each one's positions further apart than a servo
        // frame, and a ramp goes on at its pace across them.
        const double v = from.state.velocity;
        // The velocity before is known to a µs of travel, and this position to another.
        b.low = std::max(b.low, p + (v - motion.accel * dt) * dt - 2 * roundingUs);
        b.high = std::min(b.high, p + (v + motion.accel * dt) * dt + 2 * roundingUs);
    }
    return b;
}

QByteArray WireGovernor::govern(const QByteArray &text, qint64 nowUs, qint64 bytesAhead) {
    m_nowUs = nowUs;
    Text prepared;
    prepared.absStart = m_queuedBytes;
    prepared.length = text.size();
    prepared.leaveUs = leaveLowUs(nowUs, bytesAhead);
    m_prepared = prepared;
    QByteArray out = text;
    const auto at = [&text](std::size_t i) { return text[qsizetype(i)]; };
    std::size_t from = 0;
    bool onlyOne = true;
    int frames = 0;
    while (const auto frame = kxproto::findFrame(at, std::size_t(text.size()), from)) {
        from = frame->second;
        ++frames;
        const auto command = kxproto::parsePositionCommand(at, frame->first, frame->second);
        if (!command) {
            onlyOne = false;
            continue;
        }
        const int channel = command->channel;
        const qsizetype start = qsizetype(frame->first);
        const std::vector<Candidate> origins =
            candidates(channel, prepared.absStart + start, leaveLowUs(nowUs, bytesAhead + start),
                       bytesAhead + start, text.size() == 9, m_prepared->frames);
        int position = command->position;
        std::optional<int> asked;
        const Motion limits = motion(channel);
        if (limits.limited() && !origins.empty()) {
            Bounds allowed = bounds(origins.front(), limits);
            bool disjoint = false;
            for (std::size_t k = 1; k < origins.size(); ++k) {
                const Bounds b = bounds(origins[k], limits);
                // The board sees one of the sequences: keep to all where they overlap.
                if (std::max(allowed.low, b.low) <= std::min(allowed.high, b.high))
                    allowed = {std::max(allowed.low, b.low), std::min(allowed.high, b.high)};
                else
                    disjoint = true;
            }
            const int reference = origins.front().state.position;
            // Put in the waiting one's place or after it, nothing keeps to both: it holds where
            // the waiting one goes, which was let go after what left, and is no speeding up.
            if (disjoint && origins.front().replaceable)
                allowed = {double(reference), double(reference)};
            int cut =
                std::clamp(position, int(std::ceil(allowed.low)),
                           std::max(int(std::ceil(allowed.low)), int(std::floor(allowed.high))));
            // Never past the position asked: a cut only holds a channel back, so it never
            // leaves the limits the text kept to.
            cut = std::clamp(cut, std::min(reference, position), std::max(reference, position));
            if (cut != position) {
                ++m_cuts;
                asked = position;
                const QByteArray digits = QByteArray::number(cut).rightJustified(4, '0');
                out.replace(start + 4, 4, digits);
                position = cut;
            }
        }
        double velocity = 0;
        if (!origins.empty())
            velocity =
                (position - origins.front().state.position) * 1e6 / double(origins.front().dtUs);
        m_prepared->frames.push_back(
            Frame{channel, position, velocity, start, qsizetype(frame->second) - start});
        m_prepared->asked.push_back(asked);
    }
    m_prepared->single = onlyOne && frames == 1 && text.size() == 9 && !m_prepared->frames.empty();
    return out;
}

void WireGovernor::queued(uint32_t ticket) {
    if (!m_prepared)
        return;
    Text text = std::move(*m_prepared);
    m_prepared.reset();
    const std::optional<std::pair<uint32_t, qint64>> early = std::exchange(m_leftEarly, {});
    if (ticket == 0 || text.length == 0)
        return;
    for (std::size_t k = 0; k < text.frames.size(); ++k)
        m_owed.at(std::size_t(text.frames[k].channel)) = text.asked[k];
    if (early && early->first == ticket) {
        m_waiting.push_back(std::move(text));
        m_waiting.back().ticket = ticket;
        m_waiting.back().absStart = m_queuedBytes;
        m_queuedBytes += m_waiting.back().length;
        left(ticket, early->second);
        return;
    }
    const auto same = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [ticket](const Text &t) { return t.ticket == ticket; });
    if (same != m_waiting.end()) {
        // Replaced in place: the slot keeps its place in the queue.
        same->frames = std::move(text.frames);
        return;
    }
    text.ticket = ticket;
    text.absStart = m_queuedBytes;
    m_queuedBytes += text.length;
    m_waiting.push_back(std::move(text));
}

void WireGovernor::left(uint32_t ticket, qint64 atUs) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [ticket](const Text &t) { return t.ticket == ticket; });
    if (it == m_waiting.end()) {
        // Told before queued() (a stand-in that sends at once): it counts once queued.
        if (m_prepared)
            m_leftEarly = std::pair{ticket, atUs};
        return;
    }
    // Its last frame was handed over just now as a piece of its own, which keeps the wire busy:
    // the link hands the next piece over only once that is nearly out. Either that piece or one
    // before it may have gone a margin late, not both: a frame before it left at most a margin
    // later than its bytes say, and then the next piece goes a whole frame after; the last frame
    // left as told, and the next piece may go a margin sooner.
    const Frame *tail = it->frames.empty() ? nullptr : &it->frames.back();
    const qint64 tailUs =
        tail && tail->start + tail->length == it->length ? tail->length * m_byteUs : m_byteUs;
    // The queue is first in, first out: anything before it has gone too.
    for (auto t = m_waiting.begin(); t != std::next(it); ++t) {
        for (const Frame &frame : t->frames) {
            const qint64 after = t->length - frame.start - frame.length;
            const qint64 leftUs =
                atUs - std::max<qint64>(0, after * m_byteUs - m_byteUs - extraSlackUs);
            std::optional<State> &last = m_left.at(std::size_t(frame.channel));
            double velocity = 0;
            if (last)
                velocity =
                    (frame.position - last->position) * 1e6 / double(clampDt(leftUs - last->atUs));
            const bool lastFrame = t == it && after == 0;
            const qint64 nextLowUs =
                atUs + tailUs - (t == it && !lastFrame ? 0 : m_byteUs + extraSlackUs);
            last = State{frame.position, velocity, leftUs, nextLowUs};
            m_maybe.at(std::size_t(frame.channel)).reset();
        }
    }
    m_waiting.erase(m_waiting.begin(), std::next(it));
}

QByteArray WireGovernor::owed() const {
    QByteArray text;
    for (int channel = 0; channel < channelCount; ++channel) {
        const std::optional<int> &position = m_owed.at(std::size_t(channel));
        if (!position || lastWaiting(channel))
            continue;
        text += '#' + QByteArray::number(channel).rightJustified(2, '0') + 'P' +
                QByteArray::number(*position).rightJustified(4, '0') + '!';
    }
    return text;
}

void WireGovernor::dropped(qint64 atUs) {
    forgetOwed();
    if (!m_waiting.empty())
        for (const Frame &frame : m_waiting.front().frames)
            m_maybe.at(std::size_t(frame.channel)) = State{frame.position, frame.velocity, atUs};
    m_waiting.clear();
}
