// Where the language table lives: beside the executable, under its name with ".ini".
#pragma once

#include <QString>

// The executable's path with its extension (from the last "." after the last path separator)
// replaced by ".ini"; a name without an extension gets ".ini" appended.
QString languageTablePath(const QString &executablePath);
