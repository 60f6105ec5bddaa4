// Making file writes fail part-way, as on a full disk: a small tmpfs filled up where the test may
// mount one (it needs the right to mount, which CI may not give), and a file size limit, which
// binds root too and needs no rights at all.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <limits>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace DiskFaults {

constexpr qint64 PageSize = 4096; // tmpfs gives every file whole pages

// A tmpfs of the given size mounted on a new folder for the life of the object.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes) {
#ifdef Q_OS_LINUX
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        m_mounted =
            m_folder.isValid() && ::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(),
                                          "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
#else
        Q_UNUSED(bytes);
#endif
    }
    ~SmallDisk() {
#ifdef Q_OS_LINUX
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const {
        return m_mounted;
    }
    QString filePath(const QString &name) const {
        return m_folder.filePath(name);
    }

    // Fills the disk with a file until only pagesLeft pages are free.
    bool fill(int pagesLeft) {
#ifdef Q_OS_LINUX
        const QByteArray page(PageSize, 'x');
        auto writeFile = [&](const QString &name, qint64 pages) {
            const int fd = ::open(QFile::encodeName(filePath(name)).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                return false;
            qint64 written = 0;
            while (written < pages && ::write(fd, page.constData(), page.size()) == page.size())
                ++written;
            const bool full = errno == ENOSPC;
            ::close(fd);
            return pages == std::numeric_limits<qint64>::max() ? full : written == pages;
        };
        return writeFile(QStringLiteral("spare"), pagesLeft) &&
               writeFile(QStringLiteral("filler"), std::numeric_limits<qint64>::max()) &&
               QFile::remove(filePath(QStringLiteral("spare")));
#else
        Q_UNUSED(pagesLeft);
        return false;
#endif
    }

    // Frees the space fill() took.
    bool drain() {
        return QFile::remove(filePath(QStringLiteral("filler")));
    }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
};

// A file size limit for the life of the object, with SIGXFSZ ignored meanwhile so that writing
// past it fails instead of ending the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) {
#ifdef Q_OS_UNIX
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {};
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        limit = m_saved;
        limit.rlim_cur = rlim_t(bytes);
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
#else
        Q_UNUSED(bytes);
#endif
    }
    ~FileSizeLimit() {
#ifdef Q_OS_UNIX
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
#endif
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const {
        return m_set;
    }

private:
    bool m_set = false;
#ifdef Q_OS_UNIX
    rlimit m_saved = {};
    void (*m_oldHandler)(int) = SIG_DFL;
#endif
};

} // namespace DiskFaults
