// Fitting a long pose into the status bar's command panel, as the runner does for every line it
// sends: the time for a 9,000- and a 27,000-character line with the window's own font and panel
// width, 15 rounds each, min / median / max. The median must stay within one frame (16 ms),
// else the program exits 1. `--busy` keeps both cores busy with two spinning processes;
// `--rounds N` sets the rounds.
#include "CommandPanelText.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double budgetMs = 16;

// Position commands for the sixteen channels, over and over, `length` characters in all.
QString longPose(int length) {
    QString pose;
    for (int i = 0; pose.size() < length; ++i)
        pose += QStringLiteral("#%1P%2!").arg(i % 16, 2, 10, QChar(u'0')).arg(1000 + i % 1000);
    return pose.first(length - length % 9);
}

double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

} // namespace

int main(int argc, char **argv) {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool busy = args.contains(QStringLiteral("--busy"));
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = at >= 0 ? args.value(at + 1).toInt() : 15;
    if (rounds < 1)
        return 2;
    std::vector<std::unique_ptr<QProcess>> spinners;
    if (busy) {
        for (int i = 0; i < 2; ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            spinner->waitForStarted();
            spinners.push_back(std::move(spinner));
        }
    }

    WindowFixture fixture;
    TMainForm &window = fixture.start();
    window.show();
    const QFontMetrics metrics = window.MainStatusBar->fontMetrics();
    const int width = window.MainStatusBar->Panel(2).TextWidth();

    std::printf("A long pose fitted into the command panel (%d px), %d rounds, %s, load average "
                "%.2f:\n",
                width, rounds, busy ? "both cores kept busy" : "quiet", loadAverage());
    bool withinBudget = true;
    for (const int length : {9000, 27000}) {
        const QString line = longPose(length);
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QString shown =
                fittedCommandText(line, metrics, width, QStringLiteral("…(%s channels)"));
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (!shown.endsWith(QStringLiteral("…(16 channels)"))) {
                std::fprintf(stderr, "not cut: %s\n", qPrintable(shown.right(40)));
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("  %6d characters   min %8.3f  median %8.3f  max %8.3f ms  (budget %.0f ms)\n",
                    int(line.size()), times.front(), median, times.back(), budgetMs);
        withinBudget = withinBudget && median <= budgetMs;
    }
    for (auto &spinner : spinners) {
        spinner->kill();
        spinner->waitForFinished();
    }
    if (!withinBudget)
        std::printf("over the budget\n");
    return withinBudget ? 0 : 1;
}
