// Writes values through the settings store, as a running copy of the program would: opens the
// program's key in the given settings file and writes <prefix>0 .. <prefix><count - 1>, each
// holding its number. Exits with 0 when every write succeeded, else 1 naming the first failure.
#include "Exception.h"
#include "RegFileBackend.h"
#include "Settings.h"
#include "TRegistry.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: store_writer <settings file> <prefix> <count>\n";
        return 2;
    }
    TRegistry registry(std::make_unique<RegFileBackend>(args[1]));
    if (!registry.OpenKey(Settings::keyPath, true)) {
        QTextStream(stderr) << "cannot open the key\n";
        return 1;
    }
    const int count = args[3].toInt();
    try {
        for (int i = 0; i < count; ++i)
            registry.WriteInteger(args[2] + QString::number(i), i);
    } catch (const Exception &e) {
        QTextStream(stderr) << e.Message() << '\n';
        return 1;
    }
    return 0;
}
