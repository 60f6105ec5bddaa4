// Telling a settings file that may be repaired from one that must be left to the user.
#include "SettingsRepair.h"

#include <QStringDecoder>

namespace {

// Sorts a file's raw bytes into kinds of damage: empty, all zeros, then a UTF-16 mark followed by
// decoding and parsing. The first test that settles the matter returns, so the later ones build on
// the earlier. A document is converted, in memory only, once its sections have all proved to
// belong to the program's key.
bool belongsTo(const QString &keyName, const QString &ownSection) {
    return keyName.compare(ownSection, Qt::CaseInsensitive) == 0 ||
           keyName.startsWith(ownSection + u'\\', Qt::CaseInsensitive);
}

// A registry editor's UTF-16 export holds the data of text values written as hex (expandable
// and multiple texts) in UTF-16 too; the store keeps them as UTF-8.
void convertHexText(RegFileDocument &document) {
    for (RegFileSection &section : document.sections) {
        // Loops over a copy, since set() changes the section's own list meanwhile.
        for (const RegFileValue &entry : QList<RegFileValue>(section.values)) {
            const RegType type = entry.value.type;
            // Odd-length data cannot be whole UTF-16 units and keeps its bytes, as does data that
            // fails to decode below.
            if ((type != RegType::ExpandSz && type != RegType::MultiSz) ||
                entry.value.data.size() % 2 != 0)
                continue;
            // Little-endian even when the file itself is big-endian. The bytes 41 00 00 00 become
            // 41 00: the letter A and its terminating zero.
            QStringDecoder decoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
            const QString text = decoder(entry.value.data);
            if (!decoder.hasError())
                section.set(entry.name, {type, text.toUtf8()});
        }
    }
}

} // namespace

// A registry export begins with an ASCII character (its header's "W", or the ";" of a
// comment), which UTF-16 writes beside a zero byte: that byte's side tells the order where no
// byte order mark does.
std::optional<QStringConverter::Encoding> utf16Encoding(const QByteArray &bytes) {
    if (bytes.startsWith("\xff\xfe"))
        return QStringConverter::Utf16LE;
    if (bytes.startsWith("\xfe\xff"))
        return QStringConverter::Utf16BE;
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return std::nullopt;
    const auto ascii = [](char c) { return c > 0 && uchar(c) < 0x80; };
    if (ascii(bytes[0]) && bytes[1] == '\0')
        return QStringConverter::Utf16LE;
    if (bytes[0] == '\0' && ascii(bytes[1]))
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

SettingsDamage diagnoseSettingsFile(const QByteArray &bytes, const QString &ownSection) {
    using Kind = SettingsDamage::Kind;
    if (bytes.isEmpty())
        return {Kind::Empty, std::nullopt, QStringLiteral("the file is empty")};
    if (bytes.count('\0') == bytes.size())
        return {Kind::OnlyZeros, std::nullopt, QStringLiteral("the file holds only zero bytes")};
    const std::optional<QStringConverter::Encoding> encoding = utf16Encoding(bytes);
    if (!encoding)
        return {Kind::NotRepairable, std::nullopt,
                QStringLiteral("the file is not a registry export this program reads")};
    QStringDecoder decoder(*encoding);
    const QString text = decoder(bytes);
    std::optional<RegFileDocument> document;
    if (!decoder.hasError())
        document = parseRegFile(text.toUtf8());
    if (!document)
        return {Kind::NotRepairable, std::nullopt,
                QStringLiteral("the file is UTF-16 text but no registry export")};
    if (document->sections.isEmpty())
        return {Kind::NotRepairable, std::nullopt,
                QStringLiteral("the file is a UTF-16 registry export without keys")};
    for (const RegFileSection &section : document->sections) {
        if (!belongsTo(section.keyName, ownSection))
            return {Kind::NotRepairable, std::nullopt,
                    QStringLiteral("the file is a UTF-16 registry export of other keys (%1)")
                        .arg(section.keyName)};
    }
    convertHexText(*document);
    return {Kind::Utf16Export, std::move(document),
            QStringLiteral("the file is a UTF-16 registry export of the program's key")};
}
