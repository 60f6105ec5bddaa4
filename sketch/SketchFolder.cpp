// Writing the sketch's folder.
#include "SketchFolder.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The Arduino IDE's rule for sketch names. Anchored as a whole: "$" alone would let a name end
// in a newline.
bool validSketchName(const QString &name) {
    // One to 63 characters, the first a letter or digit, so an empty name, "." and ".." all fail.
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9_.-]{0,62}")));
    return rule.match(name).hasMatch();
}

FolderWrite refused(FolderWrite::Status status, const QString &detail = QString()) {
    FolderWrite result;
    result.status = status;
    result.detail = detail;
    return result;
}

} // namespace

QString sketchNameOf(const QString &folder) {
    // Cleaning drops a trailing slash, after which fileName() would be empty: "/home/walk/" gives
    // "walk".
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

FolderWrite writeSketchFolder(const QString &folder, const QString &text) {
    const QString name = sketchNameOf(folder);
    if (!validSketchName(name))
        return refused(FolderWrite::Status::BadName, name);
    const QString path = QDir::cleanPath(folder);
    const QFileInfo info(path);
    const QString inoName = name + QStringLiteral(".ino");
    bool made = false;
    // exists() follows links and is false for one whose target is gone; isSymLink() catches that
    // case, which isDir() then turns into NotAFolder.
    if (info.exists() || info.isSymLink()) {
        if (!info.isDir())
            return refused(FolderWrite::Status::NotAFolder);
        // Hidden and System bring in dot files and broken links too, so these also count as other
        // files.
        const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries)
            if (entry != inoName)
                return refused(FolderWrite::Status::OtherFiles, entry);
        // A link in the sketch's place would be written through, over whatever it points to.
        if (QFileInfo(QDir(path).filePath(inoName)).isSymLink())
            return refused(FolderWrite::Status::SketchIsALink, inoName);
    } else {
        // mkdir() makes only the last component, so a missing parent ends here.
        if (!QDir().mkdir(path))
            return refused(FolderWrite::Status::CannotWrite,
                           QStringLiteral("cannot make the folder"));
        // Remembered so that a failed write removes only a folder made by this call, never one
        // that was there before.
        made = true;
    }

    FolderWrite result;
    result.inoPath = QDir(path).filePath(inoName);
    // On failure the reason lands in result.detail, which is returned along with the path that was
    // tried.
    if (!writeFileAtomically(result.inoPath, text.toUtf8(), &result.detail)) {
        result.status = FolderWrite::Status::CannotWrite;
        if (made)
            QDir().rmdir(path);
        return result;
    }
    result.status = FolderWrite::Status::Written;
    return result;
}
