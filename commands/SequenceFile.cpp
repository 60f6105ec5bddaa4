// Reading and writing sequence files.
#include "SequenceFile.h"

#include "AtomicFile.h"
#include "Exception.h"
#include "InputFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

const QString sequenceFileFilter = QStringLiteral("Tarvik Servo File|*.tvk;*.scf|All Files|*.*");
const QString sequenceDefaultExtension = QStringLiteral(".scf");

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");
const QChar byteOrderMark(0xFEFF);

bool fitsLatin1(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// The list's document turns these characters into breaks (or frame marks), which would change
// the file's bytes on saving; a text holding them is read as Latin-1 instead.
bool survivesDocument(const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1)
            return false;
    }
    return true;
}

// A code page's user-defined codes decode to private-use characters, which no font draws as the
// writer meant: bytes that need them are taken to be in another encoding.
bool hasPrivateUse(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF)
            return true;
    }
    return false;
}

QByteArray encodeUtf8(const QString &text) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    return encoder.encode(text);
}

// Decodes bytes as UTF-8 if that loses nothing: the text (an initial BOM kept as U+FEFF) must
// encode back to the same bytes. `valid` tells whether the bytes are UTF-8 at all.
bool decodeUtf8Exactly(const QByteArray &bytes, QString &text, bool &valid) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    text = decoder.decode(bytes);
    valid = !decoder.hasError();
    return valid && encodeUtf8(text) == bytes && survivesDocument(text);
}

// Decodes bytes in a legacy code page if that loses nothing: the text must encode back to the
// same bytes (a code page with two codes for one character, or bytes it does not map, fails),
// and it must use none of the code page's user-defined codes.
bool decodeCodePageExactly(const QByteArray &codePage, const QByteArray &bytes, QString &text) {
    QStringDecoder decoder(codePage.constData(), QStringDecoder::Flag::Stateless);
    QStringEncoder encoder(codePage.constData(), QStringEncoder::Flag::Stateless);
    if (!decoder.isValid() || !encoder.isValid())
        return false;
    text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    const QByteArray back = encoder.encode(text);
    return !encoder.hasError() && back == bytes && survivesDocument(text) && !hasPrivateUse(text);
}

// The text in a code page, or nothing when some character has no code there.
std::optional<QByteArray> encodeCodePage(const QByteArray &codePage, const QString &text) {
    QStringEncoder encoder(codePage.constData(), QStringEncoder::Flag::Stateless);
    QStringDecoder decoder(codePage.constData(), QStringDecoder::Flag::Stateless);
    if (!encoder.isValid() || !decoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError() || QString(decoder.decode(bytes)) != text)
        return std::nullopt;
    return bytes;
}

const QByteArray gb18030("GB18030");
const QByteArray big5("Big5");

// Two-byte characters among the most frequent Han characters of each code page: GB2312's first
// level (B0A1-D7FE) and Big5's (A440-C67E). Bytes that decode in both code pages are pairs of
// one high byte and its trail, so the same walk counts for both.
struct CommonHan {
    int gb = 0;
    int big5 = 0;
};
CommonHan commonHan(const QByteArray &bytes) {
    CommonHan count;
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        const auto lead = uchar(bytes[i]);
        if (lead < 0x80)
            continue;
        const auto trail = uchar(bytes[++i]);
        count.gb += lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1 && trail <= 0xFE;
        count.big5 += lead >= 0xA4 && (lead < 0xC6 || (lead == 0xC6 && trail <= 0x7E));
    }
    return count;
}

// The code page a file's bytes are shown in when both decode: the one of the program's language;
// for any other language the one in which more of them are common characters (a Big5 file read
// as GB18030 gives rare ones, and the other way round), GB18030 when even.
QByteArray preferredCodePage(const QByteArray &language, const QByteArray &bytes) {
    if (!language.isEmpty())
        return language;
    const CommonHan count = commonHan(bytes);
    return count.big5 > count.gb ? big5 : gb18030;
}

} // namespace

void SequenceFile::setLanguage(const QString &languageCode) {
    if (languageCode == QLatin1String("chs"))
        m_languageCodePage = gb18030;
    else if (languageCode == QLatin1String("cht"))
        m_languageCodePage = big5;
    else
        m_languageCodePage.clear();
}

QString SequenceFile::read(const QString &path) {
    // Never a FIFO (it would block), a device (/dev/zero reads for ever) or a huge file.
    const InputRead input = readInputFile(path, maxSequenceFileBytes);
    if (input.status != InputRead::Status::Read)
        throw EFOpenError(QStringLiteral("Cannot open file ") + QDir::toNativeSeparators(path));
    return decode(input.bytes);
}

QString SequenceFile::decode(const QByteArray &bytes) {
    QString text;
    m_fileCodePage.clear();
    bool utf8 = false;
    if (decodeUtf8Exactly(bytes, text, utf8)) {
        m_encoding = Encoding::Utf8;
        m_byteOrderMark = text.startsWith(byteOrderMark);
        if (m_byteOrderMark)
            text.remove(0, 1);
        return text;
    }
    m_byteOrderMark = false;
    // UTF-8 that the list cannot hold as it is stays bytes, never Chinese it was not.
    QString gbText;
    QString big5Text;
    const bool gb = !utf8 && decodeCodePageExactly(gb18030, bytes, gbText);
    const bool inBig5 = !utf8 && decodeCodePageExactly(big5, bytes, big5Text);
    if (gb || inBig5) {
        m_encoding = Encoding::CodePage;
        m_fileCodePage = gb && inBig5 ? preferredCodePage(m_languageCodePage, bytes)
                         : gb         ? gb18030
                                      : big5;
        return m_fileCodePage == gb18030 ? gbText : big5Text;
    }
    m_encoding = Encoding::Latin1;
    return QString::fromLatin1(bytes);
}

QByteArray SequenceFile::encode(const QString &text) const {
    if (text.isEmpty())
        return QByteArray(); // an empty list is an empty file, without a BOM of its own
    if (m_encoding == Encoding::Latin1 && fitsLatin1(text))
        return text.toLatin1();
    if (m_encoding == Encoding::CodePage) {
        if (const std::optional<QByteArray> bytes = encodeCodePage(m_fileCodePage, text))
            return *bytes;
    }
    return m_byteOrderMark ? utf8Bom + encodeUtf8(text) : encodeUtf8(text);
}

void SequenceFile::write(const QString &path, const QString &text) const {
    if (!writeFileAtomically(path, encode(text)))
        throw EFCreateError(QStringLiteral("Cannot create file ") + QDir::toNativeSeparators(path));
}

QByteArray SequenceFile::wireBytes(const QString &line) const {
    if (m_encoding == Encoding::Latin1) {
        const QByteArray latin1 = line.toLatin1();
        if (QString::fromLatin1(latin1) == line)
            return latin1;
    }
    if (m_encoding == Encoding::CodePage) {
        if (const std::optional<QByteArray> bytes = encodeCodePage(m_fileCodePage, line))
            return *bytes;
    }
    return line.toUtf8();
}

QStringList sequenceLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // The place after a final break is not a line; a last line without a break is.
    if (start < size)
        lines << text.mid(start);
    return lines;
}
