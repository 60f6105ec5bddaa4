// Helpers shared by the settings store tests: settings files in a temporary folder.
#pragma once

#include "Exception.h"
#include "TRegistry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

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

inline QString channelsKey() {
    return QStringLiteral("Software\\Tarvik\\ORVN\\Channels");
}

// What a channel set-up dialog saves: a name, three numbers per channel and one switch.
inline void writeChannels(TRegistry &reg, int offset = 0) {
    for (int n = 0; n < 16; ++n) {
        const QString number = QString::number(n);
        reg.WriteString("Name" + number, "joint " + number);
        reg.WriteInteger("Min" + number, 600 + offset + n);
        reg.WriteInteger("Max" + number, 2400 - n);
        reg.WriteInteger("Home" + number, 1500 + n);
    }
    reg.WriteBool(QStringLiteral("HomeOnConnect"), true);
}

inline void verifyChannels(TRegistry &reg, int offset = 0) {
    QVERIFY(reg.OpenKey(channelsKey(), false));
    for (int n = 0; n < 16; ++n) {
        const QString number = QString::number(n);
        QCOMPARE(reg.ReadString("Name" + number), "joint " + number);
        QCOMPARE(reg.ReadInteger("Min" + number), 600 + offset + n);
        QCOMPARE(reg.ReadInteger("Max" + number), 2400 - n);
        QCOMPARE(reg.ReadInteger("Home" + number), 1500 + n);
    }
    QCOMPARE(reg.ReadBool(QStringLiteral("HomeOnConnect")), true);
}

} // namespace StoreFixture
