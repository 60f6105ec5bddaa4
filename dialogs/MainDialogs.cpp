// Opening the Options dialog and the About window from the main window.
#include "Main.h"

void TMainForm::Menu_Operate_OptionsClick(QObject *) {}

void TMainForm::Menu_Help_AboutClick(QObject *) {}
