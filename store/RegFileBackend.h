// The settings store's backend where there is no registry: one registry-export file per
// user holding the current user's keys (format in RegFile.h).
#pragma once

#include "RegistryBackend.h"

#include <QString>
#include <memory>

struct RegFileStore;

// Every change is saved at once and atomically (a temporary file, flushed and synced, renamed
// over the old one), creating the folder if needed, under a lock file beside the settings file
// (ORVN.reg.lock) so that running copies of the program keep each other's values. A file that
// exists but cannot be read or parsed, or is over 16 MB, is never overwritten: every key then
// exists, none can be opened, and nothing is written. The file is read again only when it has
// changed.
class RegFileBackend : public RegistryBackend {
public:
    explicit RegFileBackend(QString filePath);
    ~RegFileBackend() override;

    const QString &filePath() const;

    bool keyExists(const QString &path) override;
    std::unique_ptr<RegistryKey> openKey(const QString &path, bool canCreate) override;

    // Empty or zero-byte files are moved aside to "<file>.broken-<date>-<time>", so the key is
    // absent and the first-run values follow; a UTF-16 export holding only ownKey and keys below
    // it is converted in place, its original copied aside. Any other unreadable file (garbage,
    // a folder, a link to nothing, over 16 MB) is left exactly as it is.
    StoreCheck checkStore(const QString &ownKey) override;

    // A batch is saved as one write of the file under one lock, onto the file as it is then.
    void beginBatch() override;
    bool commitBatch() override;
    void abortBatch() override;

private:
    std::shared_ptr<RegFileStore> m_store;
};

// ${XDG_CONFIG_HOME:-$HOME/.config}/Tarvik/ORVN.reg: the folder and file name follow the
// program's key "Software\Tarvik\ORVN" without its "Software" part. A relative
// XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
QString defaultRegistryFilePath();
