// Program entry: create the main window and run until it closes.
#include "Main.h"
#include "AtomicFile.h"
#include "Dialogs.h"
#include "Exception.h"

#include "ResManager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
// `orvn16 --language-table` prints the path of the language table the program would read and
// exits: 0 when that file exists, 1 when not. For checking an installation; no window opens.
int printLanguageTable() {
    const QString path = programLanguageTablePath();
    const bool found = QFileInfo::exists(path);
    std::fprintf(found ? stdout : stderr, "%s%s\n",
                 found ? "" : "not found: ", qPrintable(QDir::toNativeSeparators(path)));
    return found ? 0 : 1;
}
} // namespace

int main(int argc, char *argv[]) {
    ignoreFileSizeSignal();
    try {
        QApplication app(argc, argv);
        if (app.arguments().contains(QStringLiteral("--language-table")))
            return printLanguageTable();
        QFont font = QApplication::font();
        font.setPixelSize(11);
        QApplication::setFont(font);
        try {
            TMainForm form;
            form.CentreOnScreen();
            form.show();
            app.exec();
        } catch (const Exception &e) {
            showErrorBox(e.Message());
        } catch (...) {
            showErrorBox(QString());
        }
    } catch (...) {
        // No application object to show anything with.
    }
    return 0;
}
