// Which unreadable settings files may be repaired without losing anything the user made: one
// left empty or all zero bytes (a full disk, a power loss), and one that is nothing but a
// UTF-16 export of the program's own key (as a registry editor writes it), which converts.
#pragma once

#include "RegFile.h"

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <optional>

struct SettingsDamage {
    enum class Kind { Empty, OnlyZeros, Utf16Export, NotRepairable };
    Kind kind = Kind::NotRepairable;
    std::optional<RegFileDocument> converted; // Utf16Export: the same keys and values
    QString reason;                           // what the file is, for the log
};

// ownSection: the program's key as a section name, "HKEY_CURRENT_USER\Software\Tarvik\ORVN";
// a UTF-16 export converts only when every key in it is that key or one below it.
SettingsDamage diagnoseSettingsFile(const QByteArray &bytes, const QString &ownSection);

// The byte order when the bytes are UTF-16 text as a registry editor exports it, with or
// without a byte order mark; nothing for any other bytes.
std::optional<QStringConverter::Encoding> utf16Encoding(const QByteArray &bytes);
