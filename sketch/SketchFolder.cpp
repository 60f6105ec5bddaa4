// Writing the sketch's folder.
#include "SketchFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// The Arduino IDE's rule for sketch names.
bool validSketchName(const QString &name) {
    // Allows 1 to 63 characters, the first a letter or a digit, so names such as ".." or "-arm"
    // fail. The expression is static so that it is built only once.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]{0,62}$"));
    return rule.match(name).hasMatch();
}

// inoPath stays empty in a refusal, as no sketch has been written.
FolderWrite refused(FolderWrite::Status status, const QString &detail = QString()) {
    FolderWrite result;
    result.status = status;
    result.detail = detail;
    return result;
}

} // namespace

// cleanPath drops a closing slash, after which fileName() would be empty: "/home/sketches/wave/"
// gives "wave".
QString sketchNameOf(const QString &folder) {
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

// The name is checked first, then what stands at the path, and only then is anything made or
// written.
FolderWrite writeSketchFolder(const QString &folder, const QString &text) {
    const QString name = sketchNameOf(folder);
    if (!validSketchName(name))
        return refused(FolderWrite::Status::BadName, name);
    const QString path = QDir::cleanPath(folder);
    const QFileInfo info(path);
    const QString inoName = name + QStringLiteral(".ino");
    bool made = false;
    // exists() follows links and is false for one whose target is gone. The second test catches
    // that case, which is then refused as not a folder instead of failing in mkdir.
    if (info.exists() || info.isSymLink()) {
        if (!info.isDir())
            return refused(FolderWrite::Status::NotAFolder);
        // Hidden and system entries are asked for too, since the default listing would pass over
        // dot files and the folder would seem to hold nothing else.
        const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
        // The first entry that is not the sketch ends the search and is named in the detail. An
        // empty folder passes, as does one with just the old sketch.
        for (const QString &entry : entries)
            if (entry != inoName)
                return refused(FolderWrite::Status::OtherFiles, entry);
    } else {
        // mkdir makes the last level only, so a missing parent folder ends here as CannotWrite.
        if (!QDir().mkdir(path))
            return refused(FolderWrite::Status::CannotWrite,
                           QStringLiteral("cannot make the folder"));
        // Remembered so that a failed write does not try to remove a folder that was there before
        // this call.
        made = true;
    }

    FolderWrite result;
    result.inoPath = QDir(path).filePath(inoName);
    // QSaveFile writes to a temporary file and puts it in place on commit, so an older sketch
    // keeps its content until the new one is complete.
    QSaveFile file(result.inoPath);
    const QByteArray bytes = text.toUtf8();
    // The order matters: the file is committed only after it opened and took all the bytes. The
    // count compared is that of the UTF-8 bytes, which can be larger than the number of characters
    // in `text`.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        result.status = FolderWrite::Status::CannotWrite;
        result.detail = file.errorString();
        if (made)
            QDir().rmdir(path);
        return result;
    }
    result.status = FolderWrite::Status::Written;
    return result;
}
