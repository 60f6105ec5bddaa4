// The registry-export text format ("Windows Registry Editor Version 5.00") that the file
// backend keeps its keys in: reading it into sections of typed values and writing it back.
//
// Written form of a value:
//   "Name"="text"          a REG_SZ whose data is UTF-8 text, one terminating zero and no
//                          line break; \\ and \" escape a backslash and a quote
//   "Name"=dword:000001f4  a REG_DWORD of exactly 4 bytes
//   "Name"=hex:01,02       REG_BINARY; any other type as hex(<type in hex>):, for example
//                          hex(2): expandable text, hex(7): multi-text, hex(b): qword, and
//                          hex(1): or hex(4): for text or dword data of an unusual shape
//   @=...                  the key's default value (empty name)
// The hex bytes are the value's raw data, so text inside hex(2)/hex(7) is UTF-8 with its
// zero bytes, the same bytes a "text" value stands for. Long hex lists continue on the next
// line after a trailing backslash. Reading also accepts a UTF-8 byte order mark, CR LF line
// ends, blank lines and ";" comment lines. Comments are kept with what follows them (a value,
// a key, the header line, or the end of the file) and written back there; blank lines are not
// kept.
#pragma once

#include "RegistryBackend.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct RegFileValue {
    QString name;
    RegValue value;
    QStringList comments; // the comment lines just before it
};

// Values and sections are found through an index by name, so reading a file of n values takes
// time in proportion to n. Change them only through set() and findOrAdd(), which keep the index.
struct RegFileSection {
    explicit RegFileSection(QString name = {}) : keyName(std::move(name)) {}

    QString keyName; // as between the brackets, e.g. "HKEY_CURRENT_USER\Software\Tarvik\ORVN"
    QList<RegFileValue> values;
    QStringList comments;         // before the key's line
    QStringList trailingComments; // after its values (from a second section of the same key)

    // Names compare without regard to case, as in the registry.
    const RegFileValue *find(const QString &name) const;
    // Replaces the value in its place, keeping its comments, or appends it.
    RegFileValue &set(const QString &name, const RegValue &value);

private:
    QHash<QString, qsizetype> m_index; // case-folded name -> place in values
};

struct RegFileDocument {
    QList<RegFileSection> sections;
    QStringList headerComments;   // before the header line
    QStringList trailingComments; // after the last value

    const RegFileSection *find(const QString &keyName) const;
    RegFileSection &findOrAdd(const QString &keyName);
    // The key has a section of its own or a section below it.
    bool hasKey(const QString &keyName) const;

private:
    QHash<QString, qsizetype> m_index; // case-folded key name -> place in sections
};

// nullopt when the bytes are not such a file. Sections that appear twice are merged and a
// value that appears twice keeps its first place and its last data, as an import would.
std::optional<RegFileDocument> parseRegFile(const QByteArray &bytes);

// The file text, UTF-8 with LF line ends. Names must not hold a line break.
QByteArray formatRegFile(const RegFileDocument &document);
