// Program entry: create the main window and run until it closes.
#include "Main.h"
#include "AtomicFile.h"
#include "Dialogs.h"
#include "Exception.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    ignoreFileSizeSignal();
    try {
        QApplication app(argc, argv);
        QFont font = QApplication::font();
        font.setPixelSize(11);
        QApplication::setFont(font);
        try {
            TMainForm form;
            form.CentreOnScreen();
            form.show();
            app.exec();
        } catch (const Exception &e) {
            ShowErrorBox(e.Message());
        } catch (...) {
            ShowErrorBox(QString());
        }
    } catch (...) {
        // No application object to show anything with.
    }
    return 0;
}
