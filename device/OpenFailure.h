// Why a port did not open, and the lines that tell the user under the program's own message.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

struct OpenFailure {
    // The device library's result (0: nothing failed).
    int32_t code = 0;
    // The device tried, "" when the port has none.
    QString path;
    // The library's own words, naming the device and the cause.
    QString detail;
    // The device exists but this user may not read and write it (on Linux: not in `dialout`).
    bool accessDenied = false;
};

// A text of the language table by key, with the English text to use when the table has none.
using TextLookup = std::function<QString(const QString &key, const QString &english)>;

// The lines that name the device and the cause, and for a refused permission how to get it;
// empty when nothing failed.
QStringList failureReasonLines(const OpenFailure &failure, const TextLookup &text);

// The same in English, for callers without a language table.
QStringList failureReasonLines(const OpenFailure &failure);

// Whether the current user lacks read or write access to an existing device node.
bool deviceAccessDenied(const QString &path);
