// Reading a file the user names (a sequence file, the settings file): a regular file only, up to
// a size cap, in pieces, and never blocking on the file's type.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>

// Sequence files are read whole; far beyond any real sequence, and small enough to hold.
inline constexpr qint64 maxSequenceFileBytes = 16 * 1024 * 1024;

struct InputRead {
    enum class Status { Read, Refused, Interrupted };
    // Why a file was refused: the system could not open or read it, or our rules refuse it.
    enum class Refusal { None, CannotOpen, NotRegular, TooLarge, ReadFailed };
    Status status = Status::Refused;
    Refusal refusal = Refusal::None;
    QByteArray bytes;
    QString reason; // why it was refused: "no such file", "not a regular file", ...
};

// A file opened for reading, checked to be a regular file. Without O_NONBLOCK, opening a FIFO
// waits for a writer; the type is checked on what was opened, so a name swapped in between
// cannot slip through.
struct RegularFile {
    int fd = -1; // owned by the caller; -1 when refused
    qint64 size = 0;
    InputRead::Refusal refusal = InputRead::Refusal::None;
    QString reason;
};
RegularFile openRegularFile(const QString &path, qint64 maxBytes);

// Never blocks on the file's type: a FIFO, a device or a folder is refused without being read.
// `interrupted`, when set, is asked between pieces.
InputRead readInputFile(const QString &path, int64_t maxBytes,
                        const std::function<bool()> &interrupted = {});
