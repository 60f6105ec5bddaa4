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
#include <cstring>

namespace {
constexpr const char *helpText =
    "Usage: orvn16 [--help | --version | --language-table]\n"
    "Controller for the ORVN-16 16-channel servo board: connect, move the sixteen servos,\n"
    "record, save, load and play sequences. Without options the window opens.\n"
    "\n"
    "  --help            print this help and exit\n"
    "  --version         print the version and exit\n"
    "  --language-table  print the path of the language table the program reads and exit\n"
    "                    (status 1 when that file does not exist)\n"
    "\n"
    "KXLINK_COM<n>=<device> points port n at a serial device. Qt's own options\n"
    "(-platform, -style, ...) are passed on to Qt.\n"
    "See also orvn16-play(1) and kxsim(1).\n";

// `orvn16 --language-table` prints the path of the language table the program would read and
// exits: 0 when that file exists, 1 when not. For checking an installation; no window opens.
int printLanguageTable() {
    const QString path = programLanguageTablePath();
    const bool found = QFileInfo::exists(path);
    std::fprintf(found ? stdout : stderr, "%s%s\n",
                 found ? "" : "not found: ", qPrintable(QDir::toNativeSeparators(path)));
    return found ? 0 : 1;
}

// The options that print and exit need no display: they are answered before the window's
// application object (which needs one) exists.
enum class Option { None, Help, Version, LanguageTable };

Option printingOption(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return Option::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return Option::Version;
        if (std::strcmp(argv[i], "--language-table") == 0)
            return Option::LanguageTable;
    }
    return Option::None;
}

int answer(Option option, int argc, char *argv[]) {
    switch (option) {
    case Option::Help:
        std::fputs(helpText, stdout);
        return 0;
    case Option::Version:
        std::printf("orvn16 %s\n", ORVN_VERSION);
        return 0;
    case Option::LanguageTable: {
        // The table's path is found from the executable's folder.
        QCoreApplication app(argc, argv);
        return printLanguageTable();
    }
    case Option::None:
        break;
    }
    return 0;
}
} // namespace

int main(int argc, char *argv[]) {
    ignoreFileSizeSignal();
    if (const Option option = printingOption(argc, argv); option != Option::None)
        return answer(option, argc, argv);
    try {
        QApplication app(argc, argv);
        // The desktop entry's id: launchers and docks match the window to its entry and icon.
        QGuiApplication::setDesktopFileName(QLatin1String("com.example.tarvik.orvn16"));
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
