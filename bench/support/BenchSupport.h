// What the benchmarks share: only Qt's critical notes shown, the load average, the two busy
// loops of `--busy`, and a figure's min / median / max.
#pragma once

#include <QFile>
#include <QProcess>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// The offscreen platform's notes (it cannot raise windows) would drown the figures.
inline void showOnlyCriticalMessages() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

inline double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

// Spinning shell loops that keep the cores busy while they run.
class BusyLoops {
public:
    BusyLoops() = default;
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;
    ~BusyLoops() { stop(); }

    void start(int count = 2) {
        for (int i = 0; i < count; ++i) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            loop->waitForStarted();
            m_loops.push_back(std::move(loop));
        }
    }

    void stop() {
        for (auto &loop : m_loops) {
            loop->kill();
            loop->waitForFinished();
        }
        m_loops.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

// `values` must not be empty.
inline Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}
