// Fitting a long pose into the status bar's command panel, as the runner does for every line it
// sends: the time for a 9,000- and a 27,000-character line with the window's own font and panel
// width, 15 rounds each, min / median / max. The median must stay within one frame (16 ms),
// else the program exits 1. `--busy` keeps both cores busy with two spinning processes;
// `--rounds N` sets the rounds.
#include "BenchSupport.h"
#include "CommandPanelText.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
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

} // namespace

int main(int argc, char **argv) {
    showOnlyCriticalMessages();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool busy = args.contains(QStringLiteral("--busy"));
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = at >= 0 ? args.value(at + 1).toInt() : 15;
    if (rounds < 1)
        return 2;
    BusyLoops busyLoops;
    if (busy)
        busyLoops.start();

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
        const Spread spread = spreadOf(times);
        std::printf("  %6d characters   min %8.3f  median %8.3f  max %8.3f ms  (budget %.0f ms)\n",
                    int(line.size()), spread.min, spread.median, spread.max, budgetMs);
        withinBudget = withinBudget && spread.median <= budgetMs;
    }
    busyLoops.stop();
    if (!withinBudget)
        std::printf("over the budget\n");
    return withinBudget ? 0 : 1;
}
