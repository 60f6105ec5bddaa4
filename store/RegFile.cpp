// Reading and writing the registry-export text format.
#include "RegFile.h"

#include <QStringDecoder>
#include <QStringList>
#include <utility>

namespace {

constexpr QLatin1StringView header{"Windows Registry Editor Version 5.00"};
constexpr qsizetype maxLineLength = 80;

// The limit on digits keeps the callers' conversions in range: two digits fit a byte and eight fit
// 32 bits, so toUInt cannot overflow after this check.
bool isHexDigits(QStringView digits, qsizetype maxCount) {
    if (digits.isEmpty() || digits.size() > maxCount)
        return false;
    for (QChar c : digits) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// Reads a quoted text starting at text[pos] == '"'; only \\ and \" are escapes.
bool readQuoted(QStringView text, qsizetype &pos, QString &out) {
    // The opening quote is skipped unchecked, so callers look for it first. On success pos stands
    // just past the closing quote, where the caller reads on; on failure pos and out are left part
    // way.
    ++pos;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        if (c == u'"')
            return true;
        if (c == u'\\') {
            if (pos >= text.size())
                return false;
            const QChar escaped = text[pos++];
            if (escaped != u'\\' && escaped != u'"')
                return false;
            out += escaped;
        } else {
            out += c;
        }
    }
    return false;
}

std::optional<QByteArray> readHexList(QStringView list) {
    QByteArray bytes;
    list = list.trimmed();
    // An empty list is a value with no data, but an empty item is an error: "01,,02" and "01,"
    // both fail the digit check below.
    if (list.isEmpty())
        return bytes;
    for (QStringView item : list.split(u',')) {
        item = item.trimmed();
        if (!isHexDigits(item, 2))
            return std::nullopt;
        bytes.append(char(item.toUInt(nullptr, 16)));
    }
    return bytes;
}

// The part after "=": a quoted text, dword:, hex: or hex(<type>):.
std::optional<RegValue> readData(QStringView data) {
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        QString text;
        // Only blanks may follow the closing quote; other text there refuses the whole value.
        if (!readQuoted(data, pos, text) || !data.mid(pos).trimmed().isEmpty())
            return std::nullopt;
        // The terminating zero is not written in the file's text, so it is put back here: "abc"
        // becomes four bytes.
        return RegValue{RegType::Sz, text.toUtf8().append('\0')};
    }
    if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
        const QStringView digits = data.mid(6);
        if (!isHexDigits(digits, 8))
            return std::nullopt;
        const uint32_t number = digits.toUInt(nullptr, 16);
        // The data is little-endian whatever the machine: dword:000001f4 becomes the bytes f4 01
        // 00 00.
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char((number >> (8 * i)) & 0xff);
        return RegValue{RegType::Dword, bytes};
    }
    RegType type = RegType::Binary;
    QStringView list;
    if (data.startsWith(u"hex:", Qt::CaseInsensitive)) {
        list = data.mid(4);
    } else if (data.startsWith(u"hex(", Qt::CaseInsensitive)) {
        const qsizetype close = data.indexOf(u"):");
        // The type's digits start at 4, after "hex(". In "hex(7):01" close is 5, so one digit is
        // read and the list starts at 7. "hex():" has no digits and is refused.
        if (close < 0 || !isHexDigits(data.mid(4, close - 4), 8))
            return std::nullopt;
        type = RegType(data.mid(4, close - 4).toUInt(nullptr, 16));
        list = data.mid(close + 2);
    } else {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readHexList(list);
    if (!bytes)
        return std::nullopt;
    return RegValue{type, *bytes};
}

// A REG_SZ that reads back to the same bytes when written as "text".
bool isPlainText(const RegValue &value, QString &text) {
    if (value.type != RegType::Sz || !value.data.endsWith('\0'))
        return false;
    const QByteArray bytes = value.data.chopped(1);
    // A line feed would split the value, as the parser reads line by line. Such data is written as
    // a hex list instead.
    if (bytes.contains('\0') || bytes.contains('\n') || bytes.contains('\r'))
        return false;
    // By default the decoder drops a leading byte order mark. The flag keeps it as a character, so
    // the text encodes back to the same bytes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    text = decoder(bytes);
    return !decoder.hasError();
}

QString quoted(const QString &text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

// The width is a minimum: 500 at width 8 gives 000001f4, and a longer number is not cut.
QString hexDigits(uint32_t number, int width) {
    return QString::number(number, 16).rightJustified(width, u'0');
}

// "prefix01,02,..." wrapped with a trailing backslash so no line passes maxLineLength.
QString hexList(QString line, const QByteArray &bytes) {
    QString out;
    bool lineHasBytes = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QString item = hexDigits(uchar(bytes[i]), 2);
        if (i + 1 < bytes.size())
            item += u',';
        // The extra 1 is room for the backslash. A continuation line starts with two blanks and
        // takes 25 bytes of three characters each, 77 in all, since another with its comma would
        // make 81. lineHasBytes keeps the first byte on the name's line, however long the name is.
        if (lineHasBytes && line.size() + item.size() + 1 > maxLineLength) {
            out += line + QStringLiteral("\\\n");
            line = QStringLiteral("  ");
        }
        line += item;
        lineHasBytes = true;
    }
    return out + line;
}

// Tries the readable forms first and falls back to hex, which can carry data of any type and
// length, so a dword of three bytes comes out as hex(4).
QString formatValue(const RegFileValue &entry) {
    const QString name = entry.name.isEmpty() ? QStringLiteral("@") : quoted(entry.name);
    const RegValue &value = entry.value;
    QString text;
    if (isPlainText(value, text))
        return name + u'=' + quoted(text);
    if (value.type == RegType::Dword && value.data.size() == 4) {
        uint32_t number = 0;
        // Starts at the highest byte, the reverse of the loop in readData.
        for (int i = 3; i >= 0; --i)
            number = (number << 8) | uchar(value.data[i]);
        return name + QStringLiteral("=dword:") + hexDigits(number, 8);
    }
    const QString prefix = value.type == RegType::Binary
                               ? QStringLiteral("=hex:")
                               : QStringLiteral("=hex(%1):").arg(uint32_t(value.type), 0, 16);
    return hexList(name + prefix, value.data);
}

} // namespace

const RegFileValue *RegFileSection::find(const QString &name) const {
    const auto place = m_index.constFind(name.toCaseFolded());
    return place == m_index.cend() ? nullptr : &values[*place];
}

// An existing entry keeps its place, its comments and the spelling of its first name; only the
// data changes. The returned reference holds only until another value is appended.
RegFileValue &RegFileSection::set(const QString &name, const RegValue &value) {
    const QString key = name.toCaseFolded();
    const auto place = m_index.constFind(key);
    if (place != m_index.cend()) {
        values[*place].value = value;
        return values[*place];
    }
    // The size before the append is the place the new entry will get, so this must come first.
    m_index.insert(key, values.size());
    values.append({name, value, {}});
    return values.last();
}

const RegFileSection *RegFileDocument::find(const QString &keyName) const {
    const auto place = m_index.constFind(keyName.toCaseFolded());
    return place == m_index.cend() ? nullptr : &sections[*place];
}

RegFileSection &RegFileDocument::findOrAdd(const QString &keyName) {
    const QString key = keyName.toCaseFolded();
    const auto place = m_index.constFind(key);
    if (place != m_index.cend())
        return sections[*place];
    m_index.insert(key, sections.size());
    sections.append(RegFileSection(keyName));
    return sections.last();
}

bool RegFileDocument::hasKey(const QString &keyName) const {
    if (find(keyName))
        return true;
    // The added backslash keeps a sibling out: a section "A\BC" does not make "A\B" exist, but
    // "A\B\C" does.
    const QString below = keyName + u'\\';
    for (const RegFileSection &section : sections) {
        if (section.keyName.startsWith(below, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<RegFileDocument> parseRegFile(const QByteArray &bytes) {
    // Without the flag used in isPlainText, a byte order mark at the start is dropped, so it
    // cannot spoil the header comparison.
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;

    // Carriage returns stay at the line ends here and go when each line is trimmed.
    const QStringList lines = text.split(u'\n');
    RegFileDocument document;
    RegFileSection *section = nullptr;
    bool headerSeen = false;
    QStringList comments; // waiting for what follows them
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u';')) {
            comments.append(line);
            continue;
        }
        if (!headerSeen) {
            // Only comments and blank lines may come before the header, which must match exactly,
            // case included.
            if (line != header)
                return std::nullopt;
            headerSeen = true;
            document.headerComments = std::exchange(comments, {});
            continue;
        }
        if (line.startsWith(u'[')) {
            // "[-key]" deletes a key on import; a settings file has no use for it.
            if (!line.endsWith(u']') || line.size() < 3 || line[1] == u'-')
                return std::nullopt;
            const QString keyName = line.mid(1, line.size() - 2);
            // Must be asked before findOrAdd, after which the key is always found. A repeated
            // key's comments go to trailingComments, as its first header line already has its own.
            const bool seen = document.find(keyName) != nullptr;
            // Adding a section can move the others in memory, so the pointer is taken afresh at
            // each header and not kept past the next.
            section = &document.findOrAdd(keyName);
            (seen ? section->trailingComments : section->comments) += std::exchange(comments, {});
            continue;
        }
        if (!section)
            return std::nullopt;

        QString name;
        qsizetype pos = 0;
        if (line.startsWith(u'@')) {
            pos = 1;
        } else if (line.startsWith(u'"')) {
            if (!readQuoted(line, pos, name))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        // The equals sign must follow the name directly, with no blank between them. For "@" the
        // name stays empty, which stands for the default value.
        if (pos >= line.size() || line[pos] != u'=')
            return std::nullopt;
        QString data = line.mid(pos + 1);
        // Only hex data may continue. Advancing i here keeps the outer loop from reading the
        // continuation lines as values, and a backslash on the last line refuses the file.
        if (data.startsWith(u"hex", Qt::CaseInsensitive)) {
            while (data.endsWith(u'\\')) {
                if (++i >= lines.size())
                    return std::nullopt;
                data.chop(1);
                data += lines[i].trimmed();
            }
        }
        const std::optional<RegValue> value = readData(data);
        if (!value)
            return std::nullopt;
        // set() returns the old entry for a repeated name, so the comments of both places add up
        // there.
        section->set(name, *value).comments += std::exchange(comments, {});
    }
    if (!headerSeen)
        return std::nullopt;
    document.trailingComments = comments;
    return document;
}

QByteArray formatRegFile(const RegFileDocument &document) {
    QString out;
    const auto addLines = [&out](const QStringList &lines) {
        for (const QString &line : lines)
            out += line + u'\n';
    };
    addLines(document.headerComments);
    out += header + u'\n';
    for (const RegFileSection &section : document.sections) {
        out += u'\n';
        addLines(section.comments);
        out += u'[' + section.keyName + u']' + u'\n';
        for (const RegFileValue &entry : section.values) {
            addLines(entry.comments);
            out += formatValue(entry) + u'\n';
        }
        addLines(section.trailingComments);
    }
    // The parser skips this blank line; it only parts the closing comments from the last section.
    if (!document.sections.isEmpty())
        out += u'\n';
    addLines(document.trailingComments);
    return out.toUtf8();
}
