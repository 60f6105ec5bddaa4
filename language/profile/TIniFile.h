// Reader of a private-profile (INI) file: every lookup reads the file afresh, nothing is cached,
// and the file is never written or locked. Also where the language table lives.
#pragma once

#include <QString>

class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const { return m_fileName; }

    // The value of `key` in `section`, or `defaultValue` when the file, the section or the key
    // is missing. Names match regardless of ASCII letter case; the first matching section and
    // the first matching key in it win. Blanks around the value and one enclosing pair of
    // quotation marks are removed; at most 2047 bytes of the value are returned.
    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue) const;

private:
    QString m_fileName;
};

// The language table beside the executable: the executable's path with its extension (from the
// last "." after the last path separator) replaced by ".ini"; no extension gets ".ini" appended.
QString languageTablePath(const QString &executablePath);
// The same table in the program's data folder, for an installed program: the file name that
// languageTablePath gives, in `dataFolder`, which is relative to the executable's folder
// (as "../share/orvn16") or absolute.
QString dataFolderTablePath(const QString &executablePath, const QString &dataFolder);
