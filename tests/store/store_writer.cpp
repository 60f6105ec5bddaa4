// Writes values through the settings store, as a running copy of the program would: opens the
// program's key in the given settings file and writes <prefix>0 .. <prefix><count - 1>, each
// holding its number. A write waits only briefly for the other copy's lock (the window must not
// stand still) and then fails as reported; like a user, the writer then tries that value again,
// so what the test checks is that no value is ever saved over. Exits with 0 when every value
// was written, else 1 naming the first value that could not be.
#include "Exception.h"
#include "RegFileBackend.h"
#include "Settings.h"
#include "TRegistry.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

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
    constexpr int attempts = 200;
    for (int i = 0; i < count; ++i) {
        for (int attempt = 1;; ++attempt) {
            try {
                registry.WriteInteger(args[2] + QString::number(i), i);
                break;
            } catch (const Exception &e) {
                if (attempt == attempts) {
                    QTextStream(stderr) << e.Message() << '\n';
                    return 1;
                }
                QThread::msleep(50);
            }
        }
    }
    return 0;
}
