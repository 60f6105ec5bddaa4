// File-dialog filters in the "Description|patterns|Description|patterns" form.
#pragma once

#include <QStringList>

// Qt's name filters for such a filter ("Tarvik Servo File (*.tvk)", ...). Patterns separated by
// ";" become space-separated; "*.*" becomes "*", which matches every file also where names need
// not contain a full stop. A description without patterns is dropped.
QStringList qtNameFilters(const QString &filter);
