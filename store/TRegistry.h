// The settings store object: one key of the current user's root, read and written by value
// name, with the registry's value rules and error messages.
#pragma once

#include "RegistryBackend.h"

#include <QString>
#include <cstdint>
#include <memory>

class TRegistry {
public:
    // On the current user's root of this platform's backend, no key open.
    TRegistry();
    explicit TRegistry(std::unique_ptr<RegistryBackend> backend);
    ~TRegistry(); // closes the key

    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    // Key paths are taken from the root. KeyExists leaves nothing open.
    bool KeyExists(const QString &key);
    // Closes the current key first; on failure no key is current.
    bool OpenKey(const QString &key, bool canCreate);
    void CloseKey();

    // Before the program's key is first opened: whether the store can be read, and what was
    // repaired (see the backend's checkStore).
    StoreCheck checkStore(const QString &key);

    // Each throws ERegistryException "Failed to set data for '<name>'" when the store
    // refuses, for instance while no key is open.
    void WriteInteger(const QString &name, int32_t value);
    void WriteBool(const QString &name, bool value); // the integer 0 or 1
    void WriteString(const QString &name, const QString &value);

    // Text up to its first zero for a string or expandable string (unexpanded); empty for a
    // value that is missing or has no data, or while no key is open; otherwise throws
    // "Invalid data type for '<name>'".
    QString ReadString(const QString &name);
    // ReadInteger is not zero.
    bool ReadBool(const QString &name);
    // Only a REG_DWORD of at most 4 bytes. Throws "Failed to get data for '<name>'" when the
    // value is missing, has more than 4 bytes of data or no key is open, and "Invalid data
    // type for '<name>'" for another type.
    int32_t ReadInteger(const QString &name);

    // Whether the current key holds a value of that name, of any type, with or without data.
    bool ValueExists(const QString &name);
    // The size of the value's data in bytes; -1 when there is no such value or no key is open.
    int GetDataSize(const QString &name);

private:
    friend class RegistryBatch;

    std::optional<RegValue> query(const QString &name) const;
    void put(const QString &name, const RegValue &value);

    std::unique_ptr<RegistryBackend> m_backend;
    std::unique_ptr<RegistryKey> m_currentKey; // after m_backend: closed before it goes

    int m_batchDepth = 0;
    bool m_batchSpoilt = false; // a batch inside it was left without commit
    QString m_batchFirstName;   // names a failed commit, as the first write would have
};

// Holds the writes made through a registry while it lives and saves them together: with the
// settings file, one write of the file under one lock, all or nothing.
//
//     RegistryBatch batch(registry);
//     registry.OpenKey(...); registry.WriteInteger(...); ...
//     batch.commit();
//
// Reads in between see the held values. commit() throws "Failed to set data for '<name>'",
// naming the batch's first write, when the save fails; the file and the values read are then
// exactly as before the batch. A batch destroyed without commit() drops what it holds. A
// batch begun while another is open joins it: only the outer commit saves, and an inner one
// left without commit makes the outer commit fail.
class RegistryBatch {
public:
    explicit RegistryBatch(TRegistry &registry);
    ~RegistryBatch();

    RegistryBatch(const RegistryBatch &) = delete;
    RegistryBatch &operator=(const RegistryBatch &) = delete;

    void commit();

private:
    TRegistry &m_registry;
    bool m_finished = false;
};
