// Reading the sequence file.
#include "InputFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace play {

namespace {

// Reads a regular file into memory, 64 KiB at a time, and returns its bytes only once the whole
// file has been read. The path is opened first, fstat then checks type and size on the open
// descriptor, and only after that does the read loop start. A refusal hands back a fresh InputRead
// with a reason, and an interruption clears the bytes, so no partial content reaches the caller.
constexpr int64_t pieceBytes = 64 * 1024;

// InputRead starts out as Refused with no bytes, so only the reason has to be set.
InputRead refused(const QString &reason) {
    InputRead result;
    result.reason = reason;
    return result;
}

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

// Owns the descriptor, so each early return in readInputFile closes it. Copying is deleted because
// two owners would close the same number twice.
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

private:
    int m_fd;
};

} // namespace

InputRead readInputFile(const QString &path, int64_t maxBytes,
                        const std::function<bool()> &interrupted) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is checked on what was
    // opened, so a name swapped in between cannot slip through.
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return refused(systemReason(errno));
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        return refused(systemReason(errno));
    if (S_ISDIR(info.st_mode))
        return refused(QStringLiteral("it is a folder"));
    if (!S_ISREG(info.st_mode))
        return refused(QStringLiteral("not a regular file"));
    const QString tooLarge = QStringLiteral("larger than %1 MiB").arg(maxBytes / (1024 * 1024));
    // A file of exactly maxBytes passes, both here and in the loop below.
    if (info.st_size > maxBytes)
        return refused(tooLarge);

    InputRead result;
    result.bytes.reserve(qsizetype(info.st_size));
    char piece[pieceBytes];
    for (;;) {
        if (interrupted()) {
            result.status = InputRead::Status::Interrupted;
            result.bytes.clear();
            return result;
        }
        const ssize_t got = ::read(fd.get(), piece, sizeof piece);
        if (got == 0)
            break;
        if (got < 0) {
            // Going round again asks interrupted() first, so a signal that broke off the read can
            // end the loop.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return refused(systemReason(errno));
        }
        // The file may grow while it is read.
        if (result.bytes.size() + got > maxBytes)
            return refused(tooLarge);
        result.bytes.append(piece, qsizetype(got));
    }
    result.status = InputRead::Status::Read;
    return result;
}

} // namespace play
