// The settings store with 10, 10,000 and 100,000 values: a start (the key opened and one value
// read from a fresh store), one write after it, and one more write, each timed over several runs.
// Then a channel set-up's 65 values saved one by one and as one batch.
#include "RegFileBackend.h"
#include "Settings.h"
#include "TRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray settingsFile(int count) {
    QByteArray file = "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\n";
    // 28 bytes is the length of a line with a five-digit number, such as
    // "Value99999"=dword:0001869f with its line end, the longest that 100,000 values need.
    file.reserve(file.size() + qsizetype(count) * 28);
    for (int i = 0; i < count; ++i) {
        // The number is written as eight hexadecimal digits, so value 10 is stored as 0000000a.
        file += "\"Value" + QByteArray::number(i) +
                "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + '\n';
    }
    return file + '\n';
}

// Taken from nanoseconds, because elapsed() gives whole milliseconds and would round short writes
// down to 0.
double millisecondsSince(const QElapsedTimer &clock) {
    return clock.nsecsElapsed() / 1e6;
}

struct Figures {
    std::vector<double> runs;

    void print(const char *what) {
        // Needs at least one run; with the 7 runs used here, index 3 is the true median.
        std::sort(runs.begin(), runs.end());
        std::printf("  %-12s min %8.2f  median %8.2f  max %8.2f ms\n", what, runs.front(),
                    runs[runs.size() / 2], runs.back());
    }
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tarvik/ORVN.reg"));
    const int runs = 7;
    for (int count : {10, 10000, 100000}) {
        const QByteArray bytes = settingsFile(count);
        Figures open, firstWrite, nextWrite;
        for (int run = 0; run < runs; ++run) {
            // Each run starts from the generated file again, because the writes of the run before
            // have changed the store.
            QFile::remove(path);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return 1;
            // Closing flushes QFile's buffer, so the backend finds the whole file, and keeps that
            // cost out of the timing.
            file.close();

            QElapsedTimer clock;
            // Started before the backend is made, so loading the file counts towards the opening
            // whether it happens in the constructor or at the first access.
            clock.start();
            TRegistry registry(std::make_unique<RegFileBackend>(path));
            // Besides timing a read, this checks that the generated file was understood: Value0
            // was written as 0.
            if (!registry.KeyExists(Settings::keyPath) ||
                !registry.OpenKey(Settings::keyPath, false) ||
                registry.ReadInteger(QStringLiteral("Value0")) != 0)
                return 1;
            open.runs.push_back(millisecondsSince(clock));
            clock.restart();
            registry.WriteInteger(Settings::CommandInterval, 250);
            firstWrite.runs.push_back(millisecondsSince(clock));
            clock.restart();
            // Differs from the 250 just written, so this write changes the stored value too, with
            // the key still open.
            registry.WriteInteger(Settings::CommandInterval, 500 + run);
            nextWrite.runs.push_back(millisecondsSince(clock));
        }
        std::printf("settings file of %d values (%lld bytes), %d runs\n", count,
                    static_cast<long long>(bytes.size()), runs);
        open.print("open");
        firstWrite.print("write");
        nextWrite.print("next write");
    }

    // 16 channels of a name and three numbers, and one switch, into a subkey.
    const auto saveChannels = [](TRegistry &registry, int run) {
        // Passing true lets the key be created, which the first save needs because the file has
        // been removed.
        registry.OpenKey(QString(Settings::keyPath) + QStringLiteral("\\Channels"), true);
        for (int n = 0; n < 16; ++n) {
            // Four values for each of 16 channels make 64, and the switch after the loop is the
            // 65th.
            const QString number = QString::number(n);
            registry.WriteString("Name" + number, "joint " + number);
            registry.WriteInteger("Min" + number, 600 + run);
            registry.WriteInteger("Max" + number, 2400);
            registry.WriteInteger("Home" + number, 1500);
        }
        registry.WriteBool(QStringLiteral("HomeOnConnect"), true);
    };
    Figures oneByOne, batched;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(path);
        TRegistry registry(std::make_unique<RegFileBackend>(path));
        QElapsedTimer clock;
        clock.start();
        saveChannels(registry, run);
        oneByOne.runs.push_back(millisecondsSince(clock));
        clock.restart();
        // Made after the clock restarts and committed before it is read, so the whole cost of the
        // batch is counted. Declared after the registry, it is also destroyed before it.
        RegistryBatch batch(registry);
        // Adding 100 gives the Min values new numbers, such as 700 after 600 in run 0; the other
        // values are saved again as they were.
        saveChannels(registry, run + 100);
        batch.commit();
        batched.runs.push_back(millisecondsSince(clock));
    }
    std::printf("65 values of a channel set-up, %d runs\n", runs);
    oneByOne.print("one by one");
    batched.print("one batch");
    return 0;
}
