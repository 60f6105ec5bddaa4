// Encoding rules of profile files: UTF-8 when valid, otherwise the Chinese code page GB18030.
#include "ProfileText.h"

#include <QStringDecoder>

namespace ProfileText {

namespace {

bool isContinuation(uchar c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is malformed.
qsizetype utf8SequenceLength(QByteArrayView bytes, qsizetype i) {
    const uchar lead = uchar(bytes[i]);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // The usual range of a continuation byte. Just the leads E0, ED, F0 and F4 narrow it, and for
    // the second byte alone.
    uchar secondMin = 0x80;
    uchar secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondMin = 0xA0; // overlong
        else if (lead == 0xED)
            secondMax = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondMin = 0x90; // overlong
        else if (lead == 0xF4)
            secondMax = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data counts as malformed; this test must stay ahead of
    // the reads below.
    if (i + length > bytes.size())
        return 0;
    const uchar second = uchar(bytes[i + 1]);
    if (second < secondMin || second > secondMax)
        return 0;
    for (qsizetype k = 2; k < length; ++k) {
        if (!isContinuation(uchar(bytes[i + k])))
            return 0;
    }
    return length;
}

// Length of the GB18030 character at `i`: one byte, a two-byte pair or a four-byte sequence.
qsizetype gb18030CharLength(QByteArrayView bytes, qsizetype i) {
    const uchar lead = uchar(bytes[i]);
    // A lead byte with nothing after it counts as one character, so a scan still advances at the
    // end of the data.
    if (lead < 0x81 || lead == 0xFF || i + 1 >= bytes.size())
        return 1;
    const uchar second = uchar(bytes[i + 1]);
    // An ASCII digit as second byte marks the four-byte form; the length is capped at the bytes
    // left.
    if (second >= 0x30 && second <= 0x39)
        return qMin<qsizetype>(4, bytes.size() - i);
    return 2;
}

bool isAscii(QByteArrayView bytes) {
    for (char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

char foldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char(c - u'A' + 'a') : char(c);
}

} // namespace

bool isValidUtf8(QByteArrayView bytes) {
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = utf8SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// One malformed sequence anywhere makes the whole input GB18030; pure ASCII and empty input count
// as UTF-8.
Encoding detectEncoding(QByteArrayView bytes) {
    return isValidUtf8(bytes) ? Encoding::Utf8 : Encoding::Gb18030;
}

qsizetype prefixLength(QByteArrayView bytes, qsizetype maxBytes, Encoding encoding) {
    if (bytes.size() <= maxBytes)
        return bytes.size();
    if (encoding == Encoding::Utf8) {
        qsizetype end = maxBytes;
        // bytes[end] is the first byte left out; while it is a continuation byte the cut splits a
        // character. With 61 E4 BD A0 and a limit of 3, end steps from 3 back to 1.
        while (end > 0 && isContinuation(uchar(bytes[end])))
            --end;
        return end;
    }
    // A GB18030 trail byte can look like a lead byte, so boundaries are found just by walking from
    // the start. Two two-byte pairs with a limit of 3 give 2.
    qsizetype end = 0;
    while (end < bytes.size()) {
        const qsizetype next = end + gb18030CharLength(bytes, end);
        if (next > maxBytes)
            break;
        end = next;
    }
    return end;
}

QString decode(QByteArrayView bytes, Encoding encoding) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (encoding == Encoding::Utf8)
        return QString::fromUtf8(bytes);
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

bool sameName(const QString &a, const QString &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // The range test must come before foldAscii, which narrows to char: U+0161 would become
        // 0x61 and match "a".
        if (x >= 0x80 || y >= 0x80 || foldAscii(x) != foldAscii(y))
            return false;
    }
    return true;
}

} // namespace ProfileText
