// Choosing a folder that exists or one to be made: Qt's own folder dialog refuses a typed name
// that does not exist yet.
#pragma once

#include <QString>

class QWidget;

// Shows a folder dialog; returns the chosen folder, empty when the user cancelled. A typed
// name that does not exist is returned as it is (absolute) when the folder it is in exists; it
// is not made here, so a refused export leaves nothing behind. A name under a missing folder
// is refused by the dialog as before: only the last level is ever made.
QString chooseFolderToMake(QWidget *parent, const QString &title);
