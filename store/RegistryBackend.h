// Where the settings store keeps its keys: the registry on Windows, a file elsewhere.
// The interface is the part of the registry API the store uses: open (or create) a key,
// query a value's type and raw bytes, set a value; closing is deleting the key object.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// Value types, numbered as the registry numbers them so a registry backend passes them
// through unchanged. (The Windows headers define REG_SZ and the others as macros, so the
// enumerators cannot carry those names.)
enum class RegType : uint32_t {
    None = 0,     // REG_NONE
    Sz = 1,       // REG_SZ
    ExpandSz = 2, // REG_EXPAND_SZ
    Binary = 3,   // REG_BINARY
    Dword = 4,    // REG_DWORD, little-endian
    DwordBigEndian = 5,
    Link = 6,
    MultiSz = 7, // REG_MULTI_SZ
    ResourceList = 8,
    FullResourceDescriptor = 9,
    ResourceRequirementsList = 10,
    Qword = 11, // REG_QWORD
};

// A value as the registry holds it. Text types hold the 8-bit (UTF-8) bytes of the text
// followed by a terminating zero byte, so "500" is 4 bytes of data; a Windows backend must
// present them the same way (the ANSI view of the value), not as UTF-16.
struct RegValue {
    RegType type = RegType::None;
    QByteArray data;

    friend bool operator==(const RegValue &, const RegValue &) = default;
};

// An open key. Deleting it closes the key (RegCloseKey).
class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    // RegQueryValueEx: the value's type and all of its data; nullopt when the value does not
    // exist or cannot be read. An empty name is the key's default value.
    virtual std::optional<RegValue> queryValue(const QString &name) const = 0;

    // RegSetValueEx: creates or replaces the value; false when the store refuses it. A value
    // that is replaced keeps its place among the key's values.
    virtual bool setValue(const QString &name, const RegValue &value) = 0;
};

// What a check of the store found before the program's key was first opened.
struct StoreCheck {
    enum class Outcome {
        Usable,    // nothing to tell
        Repaired,  // it was empty or zero bytes: moved aside, the key is absent now
        Converted, // it was in another encoding: converted, the values are kept, a copy aside
        Unusable,  // it cannot be read and was left exactly as it is
    };
    Outcome outcome = Outcome::Usable;
    QString location; // the file, where the store is one
    QString keptAs;   // Repaired, Converted: the old file's new name
    QString reason;   // for the log
};

// The current user's root. Key paths are relative to it, parts separated by backslashes,
// compared without regard to case.
class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;

    // RegOpenKeyEx with read rights, then RegCloseKey: true when the key can be opened.
    virtual bool keyExists(const QString &path) = 0;

    // RegOpenKeyEx with full access, or RegCreateKeyEx (REG_OPTION_NON_VOLATILE) when the
    // key is absent and canCreate is set; nullptr on failure.
    virtual std::unique_ptr<RegistryKey> openKey(const QString &path, bool canCreate) = 0;

    // A batch: from beginBatch on, changes (values set, keys created) are held and read back
    // from memory; commitBatch saves them all at once, or none of them (false), and abortBatch
    // drops them. Either way nothing is held afterwards. A backend whose every change is
    // lasting at once may keep these defaults: its changes then take effect one by one.
    virtual void beginBatch() {}
    virtual bool commitBatch() { return true; }
    virtual void abortBatch() {}

    // Looks at the store before ownKey is first opened and repairs what can be repaired
    // without losing anything the user made. A store that cannot be damaged keeps the default.
    virtual StoreCheck checkStore(const QString &ownKey) {
        Q_UNUSED(ownKey);
        return {};
    }
};

// The backend of this platform, on the current user's root.
std::unique_ptr<RegistryBackend> createDefaultRegistryBackend();
