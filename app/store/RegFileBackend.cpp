// The file backend: loads the registry-export file when a key is opened and rewrites it on
// every change.
#include "RegFileBackend.h"

#include "RegFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Connects registry paths to sections of one file. The backend and the keys it hands out share a
// single RegFileStore, so they see the same path and the same in-memory document. Opening a key
// refreshes that document, and reads are answered from it without touching the disk. A write loads
// the file afresh, changes that copy, saves it, and only then puts it in place of the shared
// document.
constexpr QLatin1StringView RootName{"HKEY_CURRENT_USER"};

// "Software\Tarvik\ORVN" -> "HKEY_CURRENT_USER\Software\Tarvik\ORVN"; nullopt for a path
// that cannot stand in a section header.
std::optional<QString> sectionName(QString path) {
    if (path.contains(u'\n') || path.contains(u'\r'))
        return std::nullopt;
    // Outer backslashes carry no meaning: "\Software\" and "Software" name the same section, and a
    // path of backslashes alone becomes the root.
    while (path.startsWith(u'\\'))
        path.remove(0, 1);
    while (path.endsWith(u'\\'))
        path.chop(1);
    return path.isEmpty() ? QString(RootName) : RootName + u'\\' + path;
}

} // namespace

struct RegFileStore {
    enum class Load { Missing, Loaded, Unusable };

    QString filePath;
    RegFileDocument document; // as last loaded or saved

    // `out` is emptied for a missing file and filled for a loaded one, but left untouched when the
    // result is Unusable.
    Load load(RegFileDocument &out) const {
        if (!QFileInfo::exists(filePath)) {
            out = {};
            return Load::Missing;
        }
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return Load::Unusable;
        std::optional<RegFileDocument> parsed = parseRegFile(file.readAll());
        // readAll() reports no failure itself, so the error state is checked too; otherwise a
        // partly read file that still parses would pass as whole.
        if (!parsed || file.error() != QFileDevice::NoError)
            return Load::Unusable;
        out = std::move(*parsed);
        return Load::Loaded;
    }

    bool save(const RegFileDocument &next) const {
        if (!QDir().mkpath(QFileInfo(filePath).absolutePath()))
            return false;
        // QSaveFile writes to a temporary file until commit(), so each early return below leaves
        // the previous file as it was.
        QSaveFile file(filePath);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray bytes = formatRegFile(next);
        if (file.write(bytes) != bytes.size())
            return false;
        return file.commit();
    }
};

namespace {

class RegFileKey : public RegistryKey {
public:
    RegFileKey(std::shared_ptr<RegFileStore> store, QString sectionName)
        : m_store(std::move(store)), m_sectionName(std::move(sectionName)) {}

    std::optional<RegValue> queryValue(const QString &name) const override {
        // Looked up on every call, since a write or another openKey() replaces the whole document
        // and would leave a kept pointer dangling.
        const RegFileSection *section = m_store->document.find(m_sectionName);
        const RegFileValue *entry = section ? section->find(name) : nullptr;
        if (!entry)
            return std::nullopt;
        return entry->value;
    }

    bool setValue(const QString &name, const RegValue &value) override {
        if (name.contains(u'\n') || name.contains(u'\r'))
            return false;
        // Start from the file as it is now, so a file spoilt meanwhile is not overwritten
        // and values saved by another instance are kept.
        RegFileDocument next;
        if (m_store->load(next) == RegFileStore::Load::Unusable)
            return false;
        next.findOrAdd(m_sectionName).set(name, value);
        if (!m_store->save(next))
            return false;
        // Reached only after a successful save, so queryValue() never returns a value the disk
        // refused.
        m_store->document = std::move(next);
        return true;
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
    RegFileDocument document;
    switch (m_store->load(document)) {
    case RegFileStore::Load::Unusable:
        // A file that cannot be read or parsed counts as holding the key, although openKey()
        // returns null for it.
        return true;
    case RegFileStore::Load::Missing:
        return *name == RootName;
    case RegFileStore::Load::Loaded:
        break;
    }
    return *name == RootName || document.hasKey(*name);
}

std::unique_ptr<RegistryKey> RegFileBackend::openKey(const QString &path, bool canCreate) {
    const std::optional<QString> name = sectionName(path);
    if (!name)
        return nullptr;
    RegFileDocument document;
    if (m_store->load(document) == RegFileStore::Load::Unusable)
        return nullptr;
    if (*name != RootName && !document.hasKey(*name)) {
        if (!canCreate)
            return nullptr;
        // A new key is saved as an empty section straight away, so it exists on disk before any
        // value is set.
        document.findOrAdd(*name);
        if (!m_store->save(document))
            return nullptr;
    }
    m_store->document = std::move(document);
    return std::make_unique<RegFileKey>(m_store, *name);
}
