// The ramp planner's plan for limited moves at 9600 baud: when the exact target reaches the
// board after the start, how many in-betweens go out before it, and the share of the wire they
// leave idle. These are planned figures (the same on every run); how long planning takes is
// measured, min / median / max over many runs.
#include "RampPlanner.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Case {
    const char *name;
    int channels;
    int distance;
    int speed;
    int accel;
};

QList<ChannelRamp> rampsOf(const Case &c) {
    QList<ChannelRamp> ramps;
    for (int channel = 0; channel < c.channels; ++channel)
        ramps.append({channel, Ramp::plan({1000, 0}, 1000 + c.distance, {c.speed, c.accel})});
    return ramps;
}

void printPlan(const Case &c, const WireBudget &budget) {
    const QList<ChannelRamp> ramps = rampsOf(c);
    const QList<MotionStep> steps = planRampSteps(ramps, 0, budget);
    const MotionStep &last = steps.last();
    const qint64 endUs = last.atUs + budget.microsecondsFor(last.text.size());
    qint64 busyUs = 0;
    for (const MotionStep &step : steps)
        busyUs += budget.microsecondsFor(step.text.size());
    std::printf("%s\n", c.name);
    std::printf("  ramp %.1f ms; start -> exact target at the board %.1f ms\n",
                ramps.first().ramp.durationUs() / 1000.0, endUs / 1000.0);
    std::printf("  in-betweens %lld, then the exact target; wire idle %.1f %%\n",
                qlonglong(steps.size() - 1), 100.0 * double(endUs - busyUs) / double(endUs));
}

void timePlanning(const Case &c, const WireBudget &budget) {
    constexpr int runs = 2000;
    std::vector<double> us;
    us.reserve(runs);
    qsizetype sink = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        sink += planRampSteps(rampsOf(c), 0, budget).size();
        us.push_back(clock.nsecsElapsed() / 1000.0);
    }
    std::sort(us.begin(), us.end());
    std::printf("  planning (ramps and steps), %d runs: min %.1f  median %.1f  max %.1f us"
                " (%lld steps)\n",
                runs, us.front(), us[us.size() / 2], us.back(), qlonglong(sink / runs));
}

} // namespace

int main() {
    const WireBudget budget{9600, 9, 10};
    const Case cases[] = {
        {"1000 us at 1000 us/s, one channel", 1, 1000, 1000, 0},
        {"1000 us at 1000 us/s and 2000 us/s2, one channel", 1, 1000, 1000, 2000},
        {"1000 us at 1000 us/s, four channels", 4, 1000, 1000, 0},
    };
    std::printf("Ramp planner at 9600 baud (planned figures)\n");
    for (const Case &c : cases) {
        printPlan(c, budget);
        timePlanning(c, budget);
    }
    return 0;
}
