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
    // commit() would rename a file whose last buffered bytes failed to reach the disk, so the
    // buffer is flushed and checked first. Returning before commit() discards the temporary file.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()) {
        if (!syncToDisk(file)) {
            if (reason)
                *reason = path + QStringLiteral(": ") + qt_error_string(errno);
            return false;
        }
        if (file.commit())
            return true;
    }
    if (reason)
        *reason = path + QStringLiteral(": ") + file.errorString();
    return false;
}

void ignoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
