// What a language code means beyond the program's own table: Qt's translation of its standard
// texts (dialog buttons, file dialogs, context menus) and the Han glyph variant of the fonts.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Qt's locale name for a language code: "zh_CN" for "chs", "zh_TW" for "cht", empty for any
// other code (English needs no translation).
QString qtLocaleForLanguage(const QString &code);

// The face that draws Han characters as the language writes them: "Noto Sans CJK SC" for
// "chs", "Noto Sans CJK TC" for "cht", empty otherwise.
QString hanFamilyForLanguage(const QString &code);

// The base families with the language's Han face after them: Latin text and line heights stay
// those of the base face, and Han characters are looked up in the right variant first. When
// the base face draws Han characters itself (a Chinese or Japanese system locale makes the
// system's sans-serif a CJK face), its forms would win: then the language's face comes first.
QStringList fontFamiliesForLanguage(const QString &code, const QStringList &baseFamilies,
                                    bool baseDrawsHan = false);

// Qt's default locale for a language code: the Chinese locales for "chs" and "cht", American
// English for any other code, so that numbers, sizes and dates in Qt's dialogs speak the
// program's language whatever the system's locale.
QLocale defaultLocaleForLanguage(const QString &code);

// Makes the running application follow a language: replaces the Qt translation installed for
// the previous language (if any) by the one for this language, sets Qt's default locale and the
// application font's families. Returns false when a translation was wanted but Qt's is not
// installed.
bool applyLanguageEnvironment(const QString &code);
