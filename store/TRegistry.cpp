// Value rules of the settings store; text is kept as UTF-8 bytes with a terminating zero.
#include "TRegistry.h"

#include "Exception.h"

namespace {

// Turns integers, booleans and text into typed raw bytes and back for one open key at a time, and
// groups writes into batches. Writes go through put and value reads through query, so with no key
// open a write throws and a read finds no value. Nested RegistryBatch objects share the depth,
// spoilt flag and first name kept in the registry, and only the outermost one begins, saves or
// drops the backend's batch.
[[noreturn]] void fail(const char *format, const QString &name) {
    throw ERegistryException(substituteArg(QString::fromLatin1(format), name));
}

} // namespace

TRegistry::TRegistry() : TRegistry(createDefaultRegistryBackend()) {}

TRegistry::TRegistry(std::unique_ptr<RegistryBackend> backend) : m_backend(std::move(backend)) {}

TRegistry::~TRegistry() {
    CloseKey();
}

bool TRegistry::KeyExists(const QString &key) {
    return m_backend->keyExists(key);
}

bool TRegistry::OpenKey(const QString &key, bool canCreate) {
    CloseKey();
    m_currentKey = m_backend->openKey(key, canCreate);
    return m_currentKey != nullptr;
}

StoreCheck TRegistry::checkStore(const QString &key) {
    return m_backend->checkStore(key);
}

void TRegistry::CloseKey() {
    m_currentKey.reset();
}

void TRegistry::WriteInteger(const QString &name, int32_t value) {
    // Unsigned, so the shifts also hold for negative values; 9600 (0x2580) is stored as the bytes
    // 80 25 00 00.
    const uint32_t bits = uint32_t(value);
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = char((bits >> (8 * i)) & 0xff);
    put(name, {RegType::Dword, data});
}

void TRegistry::WriteBool(const QString &name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteString(const QString &name, const QString &value) {
    put(name, {RegType::Sz, value.toUtf8().append('\0')});
}

QString TRegistry::ReadString(const QString &name) {
    const std::optional<RegValue> value = query(name);
    // Tested before the type, so a value without data reads as empty text whatever its type.
    if (!value || value->data.isEmpty())
        return {};
    if (value->type != RegType::Sz && value->type != RegType::ExpandSz)
        fail("Invalid data type for '%s'", name);
    const qsizetype end = value->data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? value->data : value->data.left(end));
}

bool TRegistry::ReadBool(const QString &name) {
    return ReadInteger(name) != 0;
}

int32_t TRegistry::ReadInteger(const QString &name) {
    const std::optional<RegValue> value = query(name);
    // Size is tested before type: the text "9600" (5 bytes with its zero) fails here, "500" (4
    // bytes) fails on its type.
    if (!value || value->data.size() > 4)
        fail("Failed to get data for '%s'", name);
    if (value->type != RegType::Dword)
        fail("Invalid data type for '%s'", name);
    // Little-endian; shorter data fills the low bytes.
    uint32_t bits = 0;
    // From the last byte down: 80 25 gives 0x25, then 0x2580, which is 9600. No data gives 0.
    for (qsizetype i = value->data.size() - 1; i >= 0; --i)
        bits = (bits << 8) | uchar(value->data[i]);
    return int32_t(bits);
}

bool TRegistry::ValueExists(const QString &name) {
    return query(name).has_value();
}

int TRegistry::GetDataSize(const QString &name) {
    const std::optional<RegValue> value = query(name);
    return value ? int(value->data.size()) : -1;
}

std::optional<RegValue> TRegistry::query(const QString &name) const {
    if (!m_currentKey)
        return std::nullopt;
    return m_currentKey->queryValue(name);
}

void TRegistry::put(const QString &name, const RegValue &value) {
    // Noted before the write is tried, so even a refused first write gives its name to a failed
    // commit.
    if (m_batchDepth > 0 && m_batchFirstName.isNull())
        m_batchFirstName = name;
    if (!m_currentKey || !m_currentKey->setValue(name, value))
        fail("Failed to set data for '%s'", name);
}

RegistryBatch::RegistryBatch(TRegistry &registry) : m_registry(registry) {
    if (m_registry.m_batchDepth++ > 0)
        return;
    m_registry.m_batchSpoilt = false;
    m_registry.m_batchFirstName = QString();
    m_registry.m_backend->beginBatch();
}

RegistryBatch::~RegistryBatch() {
    if (m_finished)
        return;
    // An inner batch cannot undo just its own writes, so it marks the whole batch for dropping.
    if (--m_registry.m_batchDepth > 0)
        m_registry.m_batchSpoilt = true;
    else
        m_registry.m_backend->abortBatch();
}

void RegistryBatch::commit() {
    if (m_finished)
        return;
    // Set before anything can throw, so the destructor does not lower the depth a second time.
    m_finished = true;
    if (--m_registry.m_batchDepth > 0)
        return;
    bool saved = false;
    if (m_registry.m_batchSpoilt)
        m_registry.m_backend->abortBatch();
    else
        saved = m_registry.m_backend->commitBatch();
    if (!saved)
        fail("Failed to set data for '%s'", m_registry.m_batchFirstName);
}
