// The settings file's messages.
#include "SettingsMessage.h"

#include "Exception.h"

namespace {

// Builds the text shown after a store check. The outcome picks a table key with its English
// default, the caller's lookup turns that pair into wording, and the path is then substituted into
// it. A repaired or converted store gets a second line naming the file that was kept.
struct MessageText {
    const char *key;
    const char *english;
};

constexpr MessageText unusableText{
    "$SettingsUnusable", "The settings file %s cannot be read. It is left as it is, and settings "
                         "are not saved until it is repaired or removed."};
constexpr MessageText repairedText{
    "$SettingsRepaired",
    "The settings file %s was empty or damaged and has been replaced by the first-run settings."};
constexpr MessageText convertedText{
    "$SettingsConverted",
    "The settings file %s was saved in UTF-16 and has been converted; its settings are kept."};
constexpr MessageText keptAsText{"$SettingsKeptAs", "The old file is kept as %s."};

// The path goes in after the lookup, so a translated text must contain %s too for the path to
// show.
QString lookUp(const TextLookup &text, const MessageText &message, const QString &path) {
    return substituteArg(
        text(QString::fromLatin1(message.key), QString::fromLatin1(message.english)), path);
}

} // namespace

QString settingsCheckMessage(const StoreCheck &check, const TextLookup &text) {
    switch (check.outcome) {
    case StoreCheck::Outcome::Usable:
        return {};
    case StoreCheck::Outcome::Unusable:
        return lookUp(text, unusableText, check.location);
    case StoreCheck::Outcome::Repaired:
    case StoreCheck::Outcome::Converted:
        break;
    }
    const MessageText &what =
        check.outcome == StoreCheck::Outcome::Repaired ? repairedText : convertedText;
    return lookUp(text, what, check.location) + u'\n' + lookUp(text, keptAsText, check.keptAs);
}

QStringList settingsMessageKeys() {
    QStringList keys;
    // A message added above must be added to this list by hand, or its key goes unreported.
    for (const MessageText &message : {unusableText, repairedText, convertedText, keptAsText})
        keys << QString::fromLatin1(message.key);
    return keys;
}
