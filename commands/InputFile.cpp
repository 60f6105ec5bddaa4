// Reading a file the user names.
#include "InputFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds both the stack buffer in readInputFile and how much is read between two calls of
// `interrupted`: a 16 MiB file takes at least 256 reads.
constexpr int64_t pieceBytes = 64 * 1024;

QString systemReason(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("no such file");
    case EACCES:
        return QStringLiteral("permission denied");
    case EISDIR:
        return QStringLiteral("it is a folder");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The division drops any remainder, so a cap of 16777216 bytes reads as "16 MiB".
QString tooLargeReason(qint64 maxBytes) {
    return QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024));
}

RegularFile refusedFile(InputRead::Refusal refusal, const QString &reason) {
    RegularFile file;
    file.refusal = refusal;
    file.reason = reason;
    return file;
}

InputRead refused(InputRead::Refusal refusal, const QString &reason) {
    InputRead result;
    result.refusal = refusal;
    result.reason = reason;
    return result;
}

// Sole owner of an open descriptor, closed on scope exit. Copying is deleted because two owners
// would close the same number twice, and by then it could belong to another file.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor to the caller; the -1 left behind makes the destructor skip the close.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

} // namespace

RegularFile openRegularFile(const QString &path, qint64 maxBytes) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refusedFile(errno == EISDIR ? InputRead::Refusal::NotRegular
                                           : InputRead::Refusal::CannotOpen,
                           systemReason(errno));
    // From here each refusal below closes the descriptor simply by returning.
    Descriptor guard(fd);
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return refusedFile(InputRead::Refusal::CannotOpen, systemReason(errno));
    if (S_ISDIR(info.st_mode))
        return refusedFile(InputRead::Refusal::NotRegular, QStringLiteral("it is a folder"));
    if (!S_ISREG(info.st_mode))
        return refusedFile(InputRead::Refusal::NotRegular, QStringLiteral("not a regular file"));
    // A file of exactly maxBytes passes.
    if (info.st_size > maxBytes)
        return refusedFile(InputRead::Refusal::TooLarge, tooLargeReason(maxBytes));
    RegularFile file;
    file.fd = guard.release();
    file.size = qint64(info.st_size);
    return file;
}

InputRead readInputFile(const QString &path, int64_t maxBytes,
                        const std::function<bool()> &interrupted) {
    const RegularFile opened = openRegularFile(path, maxBytes);
    if (opened.fd < 0)
        return refused(opened.refusal, opened.reason);
    const Descriptor fd(opened.fd);

    InputRead result;
    // Only a hint that saves regrowing the array; the loop reads to the end whatever the size was
    // at opening.
    result.bytes.reserve(qsizetype(opened.size));
    char piece[pieceBytes];
    for (;;) {
        // Asked before the first read too, and again on each retry. The partial bytes are dropped,
        // so Interrupted comes with none.
        if (interrupted && interrupted()) {
            result.status = InputRead::Status::Interrupted;
            result.bytes.clear();
            return result;
        }
        const ssize_t got = ::read(fd.get(), piece, sizeof piece);
        if (got == 0)
            break;
        if (got < 0) {
            // Neither error means the end or a broken file, so the read is tried again; EAGAIN is
            // considered because the descriptor was opened with O_NONBLOCK.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return refused(InputRead::Refusal::ReadFailed, systemReason(errno));
        }
        // The file may grow while it is read.
        if (result.bytes.size() + got > maxBytes)
            return refused(InputRead::Refusal::TooLarge, tooLargeReason(maxBytes));
        result.bytes.append(piece, qsizetype(got));
    }
    // The status starts as Refused and becomes Read only once the end is reached; an empty file
    // gives Read with no bytes.
    result.status = InputRead::Status::Read;
    return result;
}
