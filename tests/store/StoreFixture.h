// Helpers shared by the settings store tests: settings files in a temporary folder.
#pragma once

#include "Exception.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace StoreFixture {

inline const QByteArray header = "Windows Registry Editor Version 5.00\n\n";
inline const QByteArray keySection = "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\n";

// A settings file holding the program's key with the given value lines.
inline QByteArray keyFile(const QByteArray &valueLines) {
    return header + keySection + valueLines + "\n";
}

inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything in a folder, so a test can tell that no temporary file was left behind.
inline QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The message of the ERegistryException the call throws, or "" when it throws none.
template <typename Call> QString errorOf(Call &&call) {
    try {
        call();
    } catch (const ERegistryException &e) {
        return e.Message();
    }
    return {};
}

} // namespace StoreFixture
