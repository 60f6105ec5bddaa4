// Byte stream to texts: frames, and other bytes split at a frame start or an idle gap.
#include "FrameSplitter.h"

#include "BoardProtocol.h"

namespace kxsim {

FrameSplitter::FrameSplitter(std::chrono::milliseconds idleGap) : m_gap(idleGap) {}

std::vector<std::string> FrameSplitter::feed(std::string_view bytes, Clock::time_point now) {
    return feed(bytes, now, now);
}

std::vector<std::string> FrameSplitter::feed(std::string_view bytes, Clock::time_point now,
                                             Clock::time_point soonest) {
    std::vector<std::string> texts;
    if (bytes.empty())
        return texts;
    // A pause longer than the gap ends the text even if expire() was not called in time.
    if (!m_text.empty() && soonest - m_lastByte >= m_gap)
        cutText(texts);
    for (char byte : bytes) {
        const kxproto::FrameScanner::Mark mark = m_frames.feed(byte);
        // A frame is a text of its own: what came before it ends here.
        if (mark == kxproto::FrameScanner::Mark::Open)
            endText(texts);
        m_text += byte;
        if (mark == kxproto::FrameScanner::Mark::Close)
            endText(texts);
        else if (m_text.size() >= maxText)
            cutText(texts);
    }
    m_lastByte = now;
    return texts;
}

std::optional<std::string> FrameSplitter::expire(Clock::time_point now) {
    if (m_text.empty() || now - m_lastByte < m_gap)
        return std::nullopt;
    return flush();
}

std::optional<FrameSplitter::Clock::time_point> FrameSplitter::deadline() const {
    if (m_text.empty())
        return std::nullopt;
    return m_lastByte + m_gap;
}

std::optional<std::string> FrameSplitter::flush() {
    if (m_text.empty())
        return std::nullopt;
    std::vector<std::string> texts;
    cutText(texts);
    return texts.front();
}

void FrameSplitter::endText(std::vector<std::string> &texts) {
    if (!m_text.empty())
        texts.push_back(std::move(m_text));
    m_text.clear();
}

void FrameSplitter::cutText(std::vector<std::string> &texts) {
    endText(texts);
    m_frames.reset();
}

} // namespace kxsim
