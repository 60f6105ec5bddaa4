// Private-profile lookup in the manner of the platform's GetPrivateProfileString with a
// 2048-byte buffer. Lines are handled as bytes (the structural characters are ASCII and never
// occur inside a multi-byte character of UTF-8 or GB18030); names and values are decoded.
#include "TIniFile.h"

#include "ProfileText.h"

#include <QDir>
#include <QFile>

using ProfileText::Encoding;

namespace {

// The platform's buffer holds 2048 bytes including the terminating zero.
constexpr qsizetype maxValueBytes = 2047;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin);
}

// Removes one pair of single or double quotation marks that encloses the whole value.
QByteArrayView unquoted(QByteArrayView value) {
    if (value.size() >= 2) {
        const char first = value.front();
        if ((first == '"' || first == '\'') && value.back() == first)
            return value.sliced(1, value.size() - 2);
    }
    return value;
}

QByteArrayView withoutBom(QByteArrayView bytes) {
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
}

// Calls `handle(line)` for each line, split at CR LF, LF or CR; stops when it returns false.
template <typename Handler> void forEachLine(QByteArrayView text, Handler handle) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (!handle(text.sliced(start, end - start)))
            return;
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

#ifdef Q_OS_WIN
constexpr bool backslashSeparates = true;
#else
constexpr bool backslashSeparates = false;
#endif

qsizetype lastPathSeparator(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return backslashSeparates ? qMax(slash, path.lastIndexOf(u'\\')) : slash;
}

} // namespace

QString languageTablePath(const QString &executablePath) {
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    const bool hasExtension = dot > lastPathSeparator(executablePath);
    return (hasExtension ? executablePath.left(dot) : executablePath) + QStringLiteral(".ini");
}

QString dataFolderTablePath(const QString &executablePath, const QString &dataFolder) {
    const QString beside = languageTablePath(executablePath);
    const qsizetype separator = lastPathSeparator(beside);
    const QString folder = beside.left(separator + 1);
    const QString name = beside.mid(separator + 1);
    const QString data = QDir::fromNativeSeparators(dataFolder);
    const QString joined = QDir::isAbsolutePath(data) ? data : folder + data;
    return QDir::cleanPath(joined + u'/' + name);
}

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

QString TIniFile::ReadString(const QString &section, const QString &key,
                             const QString &defaultValue) const {
    if (section.isEmpty() || key.isEmpty())
        return defaultValue;

    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const QByteArray data = file.readAll();
    file.close();

    const QByteArrayView text = withoutBom(data);
    const Encoding encoding = ProfileText::detectEncoding(text);

    bool inSection = false; // inside the first section that matches
    QString result = defaultValue;

    forEachLine(text, [&](QByteArrayView rawLine) {
        const QByteArrayView line = trimmed(rawLine);
        if (line.isEmpty() || line.front() == ';')
            return true;
        if (line.front() == '[') {
            const qsizetype close = line.lastIndexOf(']');
            if (close > 0) {
                if (inSection)
                    return false; // later sections of the same name are not read
                const QString name = ProfileText::decode(line.sliced(1, close - 1), encoding);
                inSection = ProfileText::sameName(name, section);
                return true;
            }
        }
        if (!inSection)
            return true;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return true;
        const QString name = ProfileText::decode(trimmed(line.first(equals)), encoding);
        if (!ProfileText::sameName(name, key))
            return true;
        const QByteArrayView value = unquoted(trimmed(line.sliced(equals + 1)));
        const qsizetype length = ProfileText::prefixLength(value, maxValueBytes, encoding);
        result = ProfileText::decode(value.first(length), encoding);
        return false;
    });
    return result;
}
