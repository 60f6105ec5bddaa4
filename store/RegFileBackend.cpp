// The file backend: loads the registry-export file when a key is opened and rewrites it on
// every change.
#include "RegFileBackend.h"

#include "AtomicFile.h"
#include "FileStamp.h"
#include "InputFile.h"
#include "RegFile.h"
#include "SettingsRepair.h"
#include "StoreLock.h"
#include "StoreLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

constexpr QLatin1StringView rootName{"HKEY_CURRENT_USER"};

// The program's six values take some 250 bytes; a file far beyond that is not a settings file
// to read into memory and parse.
constexpr qint64 maxFileSize = 16 * 1024 * 1024;

// A write waits this long at most for a running copy's lock, so the window never stands
// still for long; a copy holds the lock for a few milliseconds a write.
constexpr int lockWaitMs = 500;
// After a wait that timed out, writes for this long try the lock once and do not wait, so a
// hung copy costs the window one wait, not one a value.
constexpr int lockBusyMs = 3000;

// "Software\Tarvik\ORVN" -> "HKEY_CURRENT_USER\Software\Tarvik\ORVN"; nullopt for a path
// that cannot stand in a section header.
std::optional<QString> sectionName(QString path) {
    if (path.contains(u'\n') || path.contains(u'\r'))
        return std::nullopt;
    while (path.startsWith(u'\\'))
        path.remove(0, 1);
    while (path.endsWith(u'\\'))
        path.chop(1);
    return path.isEmpty() ? QString(rootName) : rootName + u'\\' + path;
}

// "ORVN.reg.broken-20261216-043000", with a number added when that name is taken.
QString asidePath(const QString &filePath) {
    const QString base = filePath + QStringLiteral(".broken-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = base;
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = base + u'-' + QString::number(n);
    return path;
}

} // namespace

// The file as last read or saved. It is read again only when its stamp changed and parsed
// again only when its bytes changed.
struct RegFileStore {
    enum class Load { Missing, Loaded, Unusable };

    QString filePath;
    RegFileDocument document; // what the open keys read: the file as last read or saved
    // The changes of an open batch, in the order they were made; the open keys read them
    // before the document.
    std::optional<RegFileDocument> held;

    // Brings document up to date with the file. With verify (before a change is made from it)
    // the bytes are read and compared even when the stamp is the same, as a stamp's times are
    // coarse and another copy may have saved within the same tick.
    Load load(bool verify) {
        const std::optional<FileStamp> stamp = FileStamp::ofPath(filePath);
        if (!stamp) {
            // A link to nothing is the user's (a folder not mounted, say): not written through.
            if (QFileInfo(filePath).isSymLink())
                return unusable(QStringLiteral("it is a link to %1, which does not exist")
                                    .arg(QFileInfo(filePath).symLinkTarget()));
            document = {};
            m_cache.reset();
            return Load::Missing;
        }
        if (stamp->size > maxFileSize)
            return unusable(QStringLiteral("it is larger than 16 MB"));
        if (m_cache && m_cache->stamp == *stamp && !verify) {
            document = m_cache->document;
            return Load::Loaded;
        }
        // Checked on what was opened, without blocking: a FIFO would hold the program before
        // its window shows, and a signal could not stop it.
        const RegularFile regular = openRegularFile(filePath, maxFileSize);
        if (regular.fd < 0)
            return unusable(regular.refusal == InputRead::Refusal::TooLarge
                                ? QStringLiteral("it is larger than 16 MB")
                                : regular.reason);
        QFile file;
        if (!file.open(regular.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(regular.fd);
            return unusable(file.errorString());
        }
        const std::optional<FileStamp> readStamp = FileStamp::ofFile(file);
        const QByteArray bytes = file.read(maxFileSize + 1);
        if (!readStamp || file.error() != QFileDevice::NoError)
            return unusable(file.errorString());
        if (bytes.size() > maxFileSize)
            return unusable(QStringLiteral("it is larger than 16 MB"));
        if (!m_cache || m_cache->bytes != bytes) {
            std::optional<RegFileDocument> parsed = parseRegFile(bytes);
            if (!parsed)
                return unusable(QStringLiteral("it is not a registry export this program reads"));
            m_cache = Cache{*readStamp, bytes, std::move(*parsed)};
        }
        m_cache->stamp = *readStamp;
        document = m_cache->document;
        m_lastProblem.clear();
        return Load::Loaded;
    }

    bool save(const RegFileDocument &next) {
        const QByteArray bytes = formatRegFile(next);
        // A file this store would refuse to read is not written either.
        if (bytes.size() > maxFileSize) {
            qCDebug(lcStore) << "not saved:" << filePath << "would grow past 16 MB";
            return false;
        }
        QString reason;
        if (!writeFileAtomically(filePath, bytes, &reason)) {
            qCDebug(lcStore) << "not saved:" << reason;
            return false;
        }
        document = next;
        const std::optional<FileStamp> stamp = FileStamp::ofPath(filePath);
        if (stamp)
            m_cache = Cache{*stamp, bytes, next};
        else
            m_cache.reset();
        return true;
    }

    // Runs a read-change-write under the lock file beside the settings file, so that two
    // running copies of the program never save over each other's values. The change sees the
    // file as it is once the lock is held. A lock not had in time fails the write.
    template <typename Change> bool locked(Change &&change) {
        const QString folder = QFileInfo(filePath).absolutePath();
        if (!QDir().mkpath(folder)) {
            qCDebug(lcStore) << "not saved: cannot make the folder" << folder;
            return false;
        }
        StoreLock lock(filePath + QStringLiteral(".lock"));
        const bool busy = !m_lockBusy.hasExpired();
        if (!lock.take(QDeadlineTimer(busy ? 0 : lockWaitMs))) {
            qCDebug(lcStore) << "not saved:" << lock.reason();
            if (lock.heldByRunningCopy() && !busy)
                m_lockBusy.setRemainingTime(lockBusyMs);
            return false;
        }
        m_lockBusy = QDeadlineTimer();
        return change(load(true));
    }

    // Before the program's key is first opened: a file that is empty, all zero bytes or a
    // UTF-16 export of that key is put aside and replaced; any other unreadable file is left.
    StoreCheck check(const QString &ownSection) {
        StoreCheck result;
        result.location = filePath;
        if (load(false) != Load::Unusable)
            return result;
        result.outcome = StoreCheck::Outcome::Unusable;
        result.reason = m_lastProblem;
        locked([&](Load state) {
            if (state != Load::Unusable) { // another copy repaired it meanwhile
                result = {};
                result.location = filePath;
                return true;
            }
            return repair(ownSection, result);
        });
        return result;
    }

    bool hasKey(const QString &name) const {
        return name == rootName || document.hasKey(name) || (held && held->hasKey(name));
    }

    // Saves what the batch holds onto the file as it is now: one write under one lock.
    bool commitHeld() {
        const RegFileDocument changes = std::move(*held);
        held.reset();
        if (changes.sections.isEmpty())
            return true;
        return locked([&](RegFileStore::Load state) {
            if (state == RegFileStore::Load::Unusable)
                return false;
            RegFileDocument next = document;
            for (const RegFileSection &section : changes.sections) {
                RegFileSection &target = next.findOrAdd(section.keyName);
                for (const RegFileValue &entry : section.values)
                    target.set(entry.name, entry.value);
            }
            return save(next);
        });
    }

private:
    struct Cache {
        FileStamp stamp;
        QByteArray bytes;
        RegFileDocument document;
    };

    Load unusable(const QString &problem) {
        if (problem != m_lastProblem)
            qCDebug(lcStore) << "cannot use the settings file" << filePath << "-" << problem;
        m_lastProblem = problem;
        return Load::Unusable;
    }

    bool repair(const QString &ownSection, StoreCheck &result) {
        const QFileInfo info(filePath);
        if (info.isSymLink() || !info.isFile())
            return false;
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.read(maxFileSize + 1);
        file.close();
        if (bytes.size() > maxFileSize)
            return false;
        SettingsDamage damage = diagnoseSettingsFile(bytes, ownSection);
        result.reason = damage.reason;
        const QString aside = asidePath(filePath);
        switch (damage.kind) {
        case SettingsDamage::Kind::NotRepairable:
            qCDebug(lcStore) << "left as it is:" << filePath << "-" << damage.reason;
            return false;
        case SettingsDamage::Kind::Empty:
        case SettingsDamage::Kind::OnlyZeros:
            // Moved, not copied: the first-run values then go into a new file.
            if (!QFile::rename(filePath, aside)) {
                qCDebug(lcStore) << "cannot move" << filePath << "aside to" << aside;
                return false;
            }
            result.outcome = StoreCheck::Outcome::Repaired;
            break;
        case SettingsDamage::Kind::Utf16Export: {
            // The original stays beside the converted file until the user removes it.
            QFile original(filePath);
            if (!original.copy(aside)) {
                qCDebug(lcStore) << "cannot copy" << filePath << "to" << aside << "-"
                                 << original.errorString();
                return false;
            }
            if (!save(*damage.converted)) {
                QFile::remove(aside);
                return false;
            }
            result.outcome = StoreCheck::Outcome::Converted;
            break;
        }
        }
        result.keptAs = aside;
        qCDebug(lcStore) << "repaired" << filePath << "-" << damage.reason << "- kept as" << aside;
        load(true);
        return true;
    }

    std::optional<Cache> m_cache;
    QString m_lastProblem;     // why the file was last found unusable
    QDeadlineTimer m_lockBusy; // while running, writes do not wait for the lock
};

namespace {

class RegFileKey : public RegistryKey {
public:
    RegFileKey(std::shared_ptr<RegFileStore> store, QString sectionName)
        : m_store(std::move(store)), m_sectionName(std::move(sectionName)) {}

    std::optional<RegValue> queryValue(const QString &name) const override {
        if (m_store->held) {
            const RegFileSection *section = m_store->held->find(m_sectionName);
            if (const RegFileValue *entry = section ? section->find(name) : nullptr)
                return entry->value;
        }
        const RegFileSection *section = m_store->document.find(m_sectionName);
        const RegFileValue *entry = section ? section->find(name) : nullptr;
        if (!entry)
            return std::nullopt;
        return entry->value;
    }

    bool setValue(const QString &name, const RegValue &value) override {
        if (name.contains(u'\n') || name.contains(u'\r'))
            return false;
        if (m_store->held) {
            m_store->held->findOrAdd(m_sectionName).set(name, value);
            return true;
        }
        // Start from the file as it is now, so a file spoilt meanwhile is not overwritten
        // and values saved by another instance are kept.
        return m_store->locked([&](RegFileStore::Load state) {
            if (state == RegFileStore::Load::Unusable)
                return false;
            RegFileDocument next = m_store->document;
            next.findOrAdd(m_sectionName).set(name, value);
            return m_store->save(next);
        });
    }

private:
    std::shared_ptr<RegFileStore> m_store;
    QString m_sectionName;
};

} // namespace

RegFileBackend::RegFileBackend(QString filePath) : m_store(std::make_shared<RegFileStore>()) {
    m_store->filePath = std::move(filePath);
}

RegFileBackend::~RegFileBackend() = default;

const QString &RegFileBackend::filePath() const {
    return m_store->filePath;
}

bool RegFileBackend::keyExists(const QString &path) {
    const std::optional<QString> name = sectionName(path);
    if (!name)
        return false;
    switch (m_store->load(false)) {
    case RegFileStore::Load::Unusable:
        return true;
    case RegFileStore::Load::Missing:
        return *name == rootName;
    case RegFileStore::Load::Loaded:
        break;
    }
    return m_store->hasKey(*name);
}

std::unique_ptr<RegistryKey> RegFileBackend::openKey(const QString &path, bool canCreate) {
    const std::optional<QString> name = sectionName(path);
    if (!name)
        return nullptr;
    auto exists = [&](RegFileStore::Load state) {
        return state != RegFileStore::Load::Unusable && m_store->hasKey(*name);
    };
    const RegFileStore::Load state = m_store->load(false);
    if (state == RegFileStore::Load::Unusable)
        return nullptr;
    if (!exists(state)) {
        if (!canCreate)
            return nullptr;
        if (m_store->held) {
            m_store->held->findOrAdd(*name);
            return std::make_unique<RegFileKey>(m_store, *name);
        }
        const bool created = m_store->locked([&](RegFileStore::Load lockedState) {
            if (lockedState == RegFileStore::Load::Unusable)
                return false;
            if (exists(lockedState))
                return true; // another copy made it meanwhile
            RegFileDocument next = m_store->document;
            next.findOrAdd(*name);
            return m_store->save(next);
        });
        if (!created)
            return nullptr;
    }
    return std::make_unique<RegFileKey>(m_store, *name);
}

StoreCheck RegFileBackend::checkStore(const QString &ownKey) {
    const std::optional<QString> name = sectionName(ownKey);
    if (!name)
        return {};
    return m_store->check(*name);
}

void RegFileBackend::beginBatch() {
    m_store->held.emplace();
}

bool RegFileBackend::commitBatch() {
    return !m_store->held || m_store->commitHeld();
}

void RegFileBackend::abortBatch() {
    m_store->held.reset();
}
