// The language manager: the current language code, text lookups in the language table beside
// the executable, and the translation of a window.
#pragma once

#include <QString>

class TForm;
class TIniFile;

// The reader of the language table; exists while a manager exists.
extern TIniFile *LanguageIni;

class TResManager {
public:
    TResManager();
    // Uses the table at this path instead of the one beside the executable.
    explicit TResManager(const QString &tablePath);
    ~TResManager();
    TResManager(const TResManager &) = delete;
    TResManager &operator=(const TResManager &) = delete;

    // The section every lookup reads; neither checked nor normalised.
    QString Language;

    // The current language's text for a key, or the default when the table, the section or
    // the key is missing.
    QString GetText(const QString &key, const QString &defaultText) const;

    // Puts the current language's texts into a window's title and its components' texts.
    void ApplyLanguage(TForm *form) const;
};

// The language table of the running program: its real path with the extension replaced by
// .ini when that file exists, else the table of that name in the installed data folder when
// that one exists, else the path beside the executable.
QString programLanguageTablePath();
