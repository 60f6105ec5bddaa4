// What the window tells the user about a settings file that could not be read: the texts come
// from the language table (message keys), with English defaults.
#pragma once

#include "RegistryBackend.h"

#include <QString>
#include <QStringList>
#include <functional>

// key, English default -> the text of the current language
using TextLookup = std::function<QString(const QString &key, const QString &defaultText)>;

// Empty when there is nothing to tell. Paths are put in by plain substitution of "%s".
QString settingsCheckMessage(const StoreCheck &check, const TextLookup &text);

// The message keys settingsCheckMessage may look up.
QStringList settingsMessageKeys();
