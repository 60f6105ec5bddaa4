// The texts of kx_exec() that wait for the wire, with the latest-position-wins rule.
#pragma once

#include "BoardProtocol.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <vector>

namespace kxlink {

// Texts in the order they came. A position command ("#ccPpppp!") replaces a waiting position
// command for the same channel, unless another kind of text (typed text, the probe) stands
// between them: such a text is never merged, dropped or overtaken. The front text may be
// handed over in pieces; once begun it is never replaced, and a frame begun is always finished.
class SendQueue {
public:
    // Queues a text; false when it replaced a waiting command instead of being appended. A
    // non-zero ticket names the text for waiting(), unless the slot it replaces has a ticket
    // already: that one then names both (see ticketFor()), so a slot holds one ticket however
    // often it is replaced.
    bool push(const QByteArray &text, uint32_t ticket = 0);
    // The ticket of the waiting slot `text` would replace; 0 when it would not replace one, or
    // that slot has none.
    uint32_t ticketFor(const QByteArray &text) const;
    // True while any byte of the ticketed text (or of the slot that replaced it) still waits.
    bool waiting(uint32_t ticket) const;
    // The tickets of the texts wholly handed over and not yet told, in order. A dropped text,
    // and a begun one a drop cut short, are never among them. The library counts them as still
    // queued until told(): whoever asks never learns a text is gone before it is told so.
    std::vector<uint32_t> left() const { return m_left; }
    bool untold(uint32_t ticket) const;
    void told(std::size_t count);
    // Bytes waiting, the unsent rest of a begun text included.
    qint64 bytes() const { return m_bytes; }
    bool isEmpty() const { return m_texts.empty(); }
    // Whether push(text) would replace a waiting command in place (the queue does not grow).
    bool wouldReplace(const QByteArray &text) const;
    // The next bytes to hand over, at most `limit` of them, in order.
    QByteArray take(qint64 limit);
    // The next piece for the wire: like take(limit), but never ending inside a frame, nor inside
    // a typed text of up to typedPieceLimit bytes. The piece ends before a frame that would not
    // fit; a frame or typed text that starts it (or was begun) goes whole even when longer than
    // `limit`. A pause between pieces then never cuts a command, and the board (which ends a
    // typed text at a pause) gets typed text as it was given.
    QByteArray takePiece(qint64 limit);
    // A typed text longer than this may go out in several pieces.
    static constexpr qint64 typedPieceLimit = 64;
    // Drops every text that has not begun, and of a begun one all but the rest of the frame
    // going out. Returns the bytes dropped.
    qint64 dropWaiting();
    void clear();

private:
    // Where the waiting command a newer one for `channel` replaces stands; -1 for none.
    qsizetype replaceableIndex(int channel) const;
    // How much of the begun front `text` after its bytes handed over finishes the frame they
    // leave open.
    qsizetype frameRest(const QByteArray &text) const;

    struct Text {
        QByteArray bytes;
        int channel; // of a position command; -1 for any other text
        // Names this slot and the texts it replaced in place; 0 for none.
        uint32_t ticket = 0;
        // A drop kept only the rest of its begun frame: it never counts as gone out whole.
        bool cut = false;
    };
    std::vector<uint32_t> m_left;

    std::deque<Text> m_texts;
    // Bytes of the front text already handed over, and where they leave the board. Each text
    // is read on its own here: a frame left open by the text before is not carried in (a drop
    // then keeps no more than the begun text's own frame).
    qint64 m_frontSent = 0;
    kxproto::FrameScanner m_frontFrames;
    qint64 m_bytes = 0;
};

} // namespace kxlink
