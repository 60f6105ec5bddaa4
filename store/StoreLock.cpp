// Taking the settings file's lock, and taking over locks that no running copy holds.
#include "StoreLock.h"

#include "StoreLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Something at `path` that is neither a file nor a folder (a FIFO, a socket, a device), also
// behind a link.
bool isNeitherFileNorFolder(const QString &path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
#else
    Q_UNUSED(path);
    return false;
#endif
}

// A write holds the lock for well under a second even for the largest file; a lock that a
// running copy keeps longer than this has hung, and Qt takes it over.
constexpr int staleLockMs = 10000;

} // namespace

StoreLock::StoreLock(const QString &lockPath) : m_path(lockPath), m_lock(lockPath) {
    m_lock.setStaleLockTime(staleLockMs);
}

// QLockFile::tryLock(timeout) sleeps ever longer between tries, so a copy that writes value
// after value would keep the lock from a waiting one; short tries at random times give the
// waiting copy its turn. Each try also lets Qt take over the lock of a process that has ended.
bool StoreLock::take(QDeadlineTimer deadline) {
    m_reason.clear();
    m_heldByRunningCopy = false;
    for (;;) {
        // Reading a FIFO (or a device) to learn its holder would block: refused unread.
        if (isNeitherFileNorFolder(m_path)) {
            m_reason = QStringLiteral("the lock %1 is not a regular file").arg(m_path);
            return false;
        }
        if (m_lock.tryLock(0))
            return true;
        if (m_lock.error() != QLockFile::LockFailedError) {
            m_reason = QStringLiteral("cannot create the lock file %1 (%2)")
                           .arg(m_path, m_lock.error() == QLockFile::PermissionError
                                            ? QStringLiteral("no permission")
                                            : QStringLiteral("unknown error"));
            return false;
        }
        const Holder found = holder();
        if (found == Holder::NotRunning && removeNotRunning())
            continue;
        if (found == Holder::Folder) {
            m_reason = QStringLiteral("the lock %1 is a folder with something in it").arg(m_path);
            return false;
        }
        if (deadline.hasExpired()) {
            m_heldByRunningCopy = found == Holder::RunningCopy;
            m_reason = QStringLiteral("the lock %1 was held by another running copy").arg(m_path);
            return false;
        }
        QThread::usleep(500 + QRandomGenerator::global()->bounded(1500));
    }
}

StoreLock::Holder StoreLock::holder() const {
    const QFileInfo info(m_path);
    if (!info.exists())
        return info.isSymLink() ? Holder::NotRunning : Holder::None; // a link to nothing
    if (info.isDir() && !info.isSymLink())
        return QDir(m_path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot)
                   ? Holder::NotRunning
                   : Holder::Folder;
    qint64 pid = 0;
    QString host, application;
    if (!m_lock.getLockInfo(&pid, &host, &application) || pid <= 0) {
        const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
        return age > youngLockMs || age < -youngLockMs ? Holder::NotRunning : Holder::Young;
    }
    // Another machine's copy (a home folder shared over the network) cannot be asked whether
    // it runs: its lock is waited for, and taken over by Qt only once older than staleLockMs.
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return Holder::RunningCopy;
    // A process of this machine: tryLock takes the lock over once that process has ended.
    return Holder::RunningCopy;
}

// Two copies may find the same lock not running at once; the second must not remove the
// lock the first has just taken. Like Qt, only the holder of "<lock>.rmlock" removes, and
// only when the lock is still not running once it holds it.
bool StoreLock::removeNotRunning() {
    QLockFile removing(m_path + QStringLiteral(".rmlock"));
    if (!removing.tryLock(0) || holder() != Holder::NotRunning)
        return false;
    const QFileInfo info(m_path);
    const bool removed =
        info.isDir() && !info.isSymLink() ? QDir().rmdir(m_path) : QFile::remove(m_path);
    if (removed)
        qCDebug(lcStore) << "took over the lock" << m_path << "that no running copy held";
    else
        qCDebug(lcStore) << "cannot remove the lock" << m_path << "that no running copy held";
    return removed;
}
