// The language table's path, derived from the executable's path.
#include "LanguageTablePath.h"

namespace {

qsizetype lastSeparator(const QString &path) {
    qsizetype pos = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    pos = qMax(pos, path.lastIndexOf(u'\\'));
#endif
    return pos;
}

} // namespace

QString languageTablePath(const QString &executablePath) {
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    // A dot in a folder name doesn't count: in "/opt/v1.2/app" it lies before the last slash, so
    // the whole path is kept and ".ini" appended.
    const bool hasExtension = dot > lastSeparator(executablePath);
    return (hasExtension ? executablePath.left(dot) : executablePath) + QStringLiteral(".ini");
}
