// What tells, without reading a file, that it may have changed: its size, its times and (where
// the system has them) its identity on the disk, which a save by rename always changes.
#pragma once

#include <QFile>
#include <QString>
#include <optional>

struct FileStamp {
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds where the system gives them, else milliseconds
    qint64 changed = 0;  // the status change time, in the same unit
    quint64 device = 0;
    quint64 inode = 0;

    // nullopt when the file cannot be looked at, usually because it does not exist.
    static std::optional<FileStamp> ofPath(const QString &path);
    // The open file itself, so the stamp belongs to the bytes read from it.
    static std::optional<FileStamp> ofFile(const QFile &file);

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};
