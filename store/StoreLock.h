// The lock file beside the settings file (ORVN.reg.lock) that keeps running copies of the
// program from saving over each other's values.
#pragma once

#include <QDeadlineTimer>
#include <QLockFile>
#include <QString>

class StoreLock {
public:
    explicit StoreLock(const QString &lockPath);

    // Takes the lock, waiting until the deadline at most for a running copy that holds it. A
    // lock no running copy on this machine can hold is taken over at once: an empty or
    // unreadable one (a copy killed while taking it), one that is not a lock file, an empty
    // folder, one whose process has ended. Another machine's lock counts as held until it is
    // older than a write ever takes. A folder with something in it, and a FIFO, socket or
    // device, are never removed or read: the lock fails at once. False, with reason() set,
    // when the lock is not had.
    bool take(QDeadlineTimer deadline);
    // After a failed take: why, for the log.
    const QString &reason() const { return m_reason; }
    // After a failed take: a running copy held the lock for the whole wait.
    bool heldByRunningCopy() const { return m_heldByRunningCopy; }

    // A lock file as young as this may be one a running copy has just made and not yet
    // written its process into; an unreadable one is waited for until it is older.
    static constexpr int youngLockMs = 200;

private:
    enum class Holder { None, RunningCopy, NotRunning, Young, Folder };
    Holder holder() const;
    bool removeNotRunning();

    QString m_path;
    QLockFile m_lock;
    QString m_reason;
    bool m_heldByRunningCopy = false;
};
