/*
 * Switches the running application between languages by changing three pieces of process-wide
 * state: the installed Qt translator, the default QLocale and the application font.
 * applyLanguageEnvironment drives the change, while the functions that map a code to a locale, a
 * Han face or a family list touch no shared state. Two function-local statics carry over between
 * switches: the translator now installed, and the font families as they were before the first
 * switch. Each switch starts from those original families, so nothing accumulates from one
 * language to the next.
 */
#include "LanguageEnvironment.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QRawFont>
#include <QTranslator>

namespace {

// The Qt translation this module installed, owned by the application object.
QPointer<QTranslator> &installedTranslator() {
    // The QPointer turns null when the application object deletes its child translator, so a later
    // switch cannot reach a deleted one.
    static QPointer<QTranslator> translator;
    return translator;
}

// The application font's families before any language changed them.
const QStringList &baseFamilies() {
    // Filled on the first call and fixed from then on, so that call has to come before the
    // application font is changed.
    static const QStringList families = QApplication::font().families();
    return families;
}

// Whether the face that the families resolve to first draws a Han character itself.
bool drawsHan(const QStringList &families) {
    QFont font = QApplication::font();
    font.setFamilies(families);
    return QRawFont::fromFont(font).supportsCharacter(char32_t(0x76F4)); // 直
}

bool installTranslation(const QString &code) {
    QPointer<QTranslator> &current = installedTranslator();
    if (current) {
        // The old translation goes before the new one is looked for. If loading then fails, Qt
        // shows its built-in texts and not those of the previous language.
        QCoreApplication::removeTranslator(current);
        delete current;
    }
    const QString locale = qtLocaleForLanguage(code);
    // A code without a Qt locale needs no translator, which counts as success.
    if (locale.isEmpty())
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    // For "chs" this looks for qtbase_zh_CN in Qt's translations folder.
    if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    current = translator;
    return true;
}

} // namespace

QString qtLocaleForLanguage(const QString &code) {
    if (code == QLatin1StringView("chs"))
        return QStringLiteral("zh_CN");
    if (code == QLatin1StringView("cht"))
        return QStringLiteral("zh_TW");
    return {};
}

QString hanFamilyForLanguage(const QString &code) {
    if (code == QLatin1StringView("chs"))
        return QStringLiteral("Noto Sans CJK SC");
    if (code == QLatin1StringView("cht"))
        return QStringLiteral("Noto Sans CJK TC");
    return {};
}

QStringList fontFamiliesForLanguage(const QString &code, const QStringList &baseFamilies,
                                    bool baseDrawsHan) {
    QStringList families = baseFamilies;
    const QString han = hanFamilyForLanguage(code);
    if (!han.isEmpty()) {
        // Removing the face first avoids a duplicate and lets the branch below decide its place:
        // with "chs", a base of A, Noto Sans CJK SC becomes Noto Sans CJK SC, A if the base draws
        // Han, and otherwise stays as it was.
        families.removeAll(han);
        if (baseDrawsHan)
            families.prepend(han);
        else
            families.append(han);
    }
    return families;
}

QLocale defaultLocaleForLanguage(const QString &code) {
    const QString locale = qtLocaleForLanguage(code);
    return locale.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(locale);
}

bool applyLanguageEnvironment(const QString &code) {
    const QStringList base = baseFamilies();
    const bool translated = installTranslation(code);
    QLocale::setDefault(defaultLocaleForLanguage(code));
    QFont font = QApplication::font();
    // The test looks at the base families, not the current ones, where a Han face added by an
    // earlier switch could change the answer.
    font.setFamilies(fontFamiliesForLanguage(code, base, drawsHan(base)));
    QApplication::setFont(font);
    // A missing translation does not stop the switch: locale and font are already set when false
    // is returned.
    return translated;
}
