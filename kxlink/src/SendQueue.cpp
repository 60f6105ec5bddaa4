// Queue of waiting texts: latest position wins, nothing else merged or reordered.
#include "SendQueue.h"

#include "BoardProtocol.h"

#include <algorithm>

namespace kxlink {

namespace {

int positionChannel(const QByteArray &text) {
    const auto command =
        kxproto::parsePositionCommand(std::string_view(text.constData(), std::size_t(text.size())));
    return command ? command->channel : -1;
}

} // namespace

qsizetype SendQueue::replaceableIndex(int channel) const {
    if (channel < 0)
        return -1;
    // Look back for the same channel's command, but never past another kind of text, and never
    // at a text that has begun to go out.
    for (qsizetype i = qsizetype(m_texts.size()) - 1; i >= 0; --i) {
        const Text &text = m_texts[std::size_t(i)];
        if (text.channel < 0 || (i == 0 && m_frontSent > 0))
            return -1;
        if (text.channel == channel)
            return i;
    }
    return -1;
}

bool SendQueue::wouldReplace(const QByteArray &text) const {
    return replaceableIndex(positionChannel(text)) >= 0;
}

uint32_t SendQueue::ticketFor(const QByteArray &text) const {
    const qsizetype index = replaceableIndex(positionChannel(text));
    return index >= 0 ? m_texts[std::size_t(index)].ticket : 0;
}

bool SendQueue::push(const QByteArray &text, uint32_t ticket) {
    const int channel = positionChannel(text);
    if (const qsizetype index = replaceableIndex(channel); index >= 0) {
        Text &waiting = m_texts[std::size_t(index)];
        waiting.bytes = text;
        if (waiting.ticket == 0)
            waiting.ticket = ticket;
        return false;
    }
    m_texts.push_back(Text{text, channel, ticket});
    m_bytes += text.size();
    return true;
}

bool SendQueue::waiting(uint32_t ticket) const {
    if (ticket == 0)
        return false;
    return std::any_of(m_texts.begin(), m_texts.end(),
                       [ticket](const Text &text) { return text.ticket == ticket; });
}

bool SendQueue::untold(uint32_t ticket) const {
    return ticket != 0 && std::find(m_left.begin(), m_left.end(), ticket) != m_left.end();
}

void SendQueue::told(std::size_t count) {
    m_left.erase(m_left.begin(), m_left.begin() + qsizetype(std::min(count, m_left.size())));
}

QByteArray SendQueue::take(qint64 limit) {
    QByteArray out;
    while (!m_texts.empty() && out.size() < limit) {
        Text &front = m_texts.front();
        const qint64 piece = std::min(limit - out.size(), front.bytes.size() - m_frontSent);
        for (qint64 i = m_frontSent; i < m_frontSent + piece; ++i)
            m_frontFrames.feed(front.bytes[i]);
        out += front.bytes.mid(m_frontSent, piece);
        m_frontSent += piece;
        m_bytes -= piece;
        if (m_frontSent == front.bytes.size()) {
            if (front.ticket != 0 && !front.cut)
                m_left.push_back(front.ticket);
            m_texts.pop_front();
            m_frontSent = 0;
            m_frontFrames.reset();
        }
    }
    return out;
}

QByteArray SendQueue::takePiece(qint64 limit) {
    // Walks the waiting bytes as the board will split them to find the cut: at an edge (a
    // text's or a frame's start, or deep into a long typed text) once `limit` is reached, or
    // before the frame that would cross it.
    using Mark = kxproto::FrameScanner::Mark;
    kxproto::FrameScanner frames = m_frontFrames;
    qint64 frameBegin = 0;
    qint64 length = 0;
    qint64 offset = m_frontSent;
    for (const Text &text : m_texts) {
        for (qsizetype i = offset; i < text.bytes.size(); ++i) {
            const bool wasInFrame = frames.inFrame();
            const Mark mark = frames.feed(text.bytes[i]);
            // A '#' inside an unfinished frame ends that frame: a cut there is a frame's edge.
            const bool outsideFrame = mark == Mark::Open || !wasInFrame;
            const bool edge = i == 0 || mark == Mark::Open || length >= typedPieceLimit;
            if (outsideFrame && edge && length >= limit)
                return take(length);
            if (mark == Mark::Open)
                frameBegin = length;
            ++length;
            if (frames.inFrame() && length >= limit && frameBegin > 0)
                return take(frameBegin);
        }
        offset = 0;
    }
    return take(length);
}

qint64 SendQueue::dropWaiting() {
    const qint64 before = m_bytes;
    if (m_frontSent > 0) {
        // Of a begun text only the frame on the wire is finished, so the board never receives
        // half a command; the frames after it are dropped like the texts behind.
        Text begun = std::move(m_texts.front());
        const qsizetype restLength = frameRest(begun.bytes);
        m_texts.clear();
        if (restLength > 0) {
            // Only a text that loses bytes here is cut: one whose rest is that frame goes whole.
            begun.cut = m_frontSent + restLength < begun.bytes.size();
            begun.bytes.truncate(m_frontSent + restLength);
            m_texts.push_back(std::move(begun));
        } else {
            m_frontSent = 0;
            m_frontFrames.reset();
        }
        m_bytes = restLength;
    } else {
        m_texts.clear();
        m_bytes = 0;
    }
    return before - m_bytes;
}

qsizetype SendQueue::frameRest(const QByteArray &text) const {
    kxproto::FrameScanner frames = m_frontFrames;
    if (!frames.inFrame())
        return 0;
    // The open frame ends at its '!', or where the next frame starts.
    for (qsizetype i = m_frontSent; i < text.size(); ++i) {
        switch (frames.feed(text[i])) {
        case kxproto::FrameScanner::Mark::Close:
            return i + 1 - m_frontSent;
        case kxproto::FrameScanner::Mark::Open:
            return i - m_frontSent;
        default:
            break;
        }
    }
    return text.size() - m_frontSent;
}

void SendQueue::clear() {
    m_texts.clear();
    m_left.clear();
    m_frontSent = 0;
    m_frontFrames.reset();
    m_bytes = 0;
}

} // namespace kxlink
