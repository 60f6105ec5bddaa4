// Whole-file writes through a temporary file and a rename.
#include "AtomicFile.h"

#include <QSaveFile>

#include <cerrno>
#include <csignal>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// QSaveFile::commit() syncs too, but ignores a failure; a disk that cannot hold the data
// (network or thin-provisioned storage) may only say so here.
bool syncToDisk(QSaveFile &file) {
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *reason) {
    QSaveFile file(path);
    const auto failed = [&](const QString &why) {
        if (reason)
            *reason = path + QStringLiteral(": ") + why;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    // commit() would rename a file whose last buffered bytes failed to reach the disk, so the
    // buffer is flushed and checked first. Returning before commit() discards the temporary file.
    // A failed write or flush leaves "Unknown error" in errorString(): the system's words are
    // taken from errno.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const int error = errno;
        return failed(error != 0 ? qt_error_string(error) : file.errorString());
    }
    if (!syncToDisk(file))
        return failed(qt_error_string(errno));
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

void ignoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
