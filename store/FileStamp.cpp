// File stamps from the system's status call where there is one, else from QFileInfo.
#include "FileStamp.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

namespace {

// Joins whole seconds and the nanosecond part into one count, so 2 s and 5 ns give 2000000005.
qint64 nanoseconds(const timespec &time) {
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStamp stampOf(const struct stat &status) {
    // The braces fill FileStamp by position, so their order must stay that of its fields.
    return {qint64(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim),
            quint64(status.st_dev), quint64(status.st_ino)};
}

} // namespace

std::optional<FileStamp> FileStamp::ofPath(const QString &path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

std::optional<FileStamp> FileStamp::ofFile(const QFile &file) {
    struct stat status {};
    // A file that is not open has the handle -1, so the call fails and the caller gets nullopt.
    if (::fstat(file.handle(), &status) != 0)
        return std::nullopt;
    return stampOf(status);
}

#else

std::optional<FileStamp> FileStamp::ofPath(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Times are in milliseconds here and both identity fields stay 0, so only size and times tell
    // two files apart.
    return FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch(),
                     info.metadataChangeTime().toMSecsSinceEpoch(), 0, 0};
}

std::optional<FileStamp> FileStamp::ofFile(const QFile &file) {
    return ofPath(file.fileName());
}

#endif
