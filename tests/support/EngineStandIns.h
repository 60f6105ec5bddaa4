// What the engine's tests stand in for the window: the list the runner plays, a ticker the test
// drives, and what the device library's stand-in was given.
#pragma once

#include "KxRecorder.h"
#include "MotionEngine.h"
#include "ServoCommand.h"

#include <QStringList>

#include <optional>

// The texts the library was given, in order.
inline QStringList sent() {
    QStringList texts;
    for (const QString &call : KxRecorder::calls())
        if (call.startsWith(QLatin1String("exec(")))
            texts << call.mid(5, call.size() - 6);
    return texts;
}

// Positions channel `channel` was sent, in order.
inline QList<int> positionsOf(int channel, const QStringList &texts = sent()) {
    QList<int> positions;
    for (const QString &text : texts)
        for (const AddressedCommand &command : addressedCommands(text))
            if (command.exact && command.channel == channel)
                positions << command.position;
    return positions;
}

class ListView : public RunnerView {
public:
    QStringList lines;
    int endings = 0;
    int highlighted = -1;
    int lineCount() override { return int(lines.size()); }
    QString lineText(int k) override { return lines.value(k); }
    void highlightLine(int k) override { highlighted = k; }
    void runnerEnded() override { ++endings; }
};

// A ticker the test drives: its interval is long, so ticks come only when the test gives them;
// the next one is due when the test says (nothing: unknown, no line is sent ahead).
class ManualTicker : public RunTicker {
public:
    bool on = false;
    int ms = 60000;
    std::optional<int64_t> due;
    bool enabled() const override { return on; }
    void setEnabled(bool enabled) override { on = enabled; }
    int interval() const override { return ms; }
    void setInterval(int value) override { ms = value; }
    std::optional<int64_t> nextDue() const override { return due; }
};

// An engine with its runner on the stand-ins, connected on port 1 of the library's stand-in;
// channel 3 limited to 1000..2000 (home 1500).
struct ConnectedEngine {
    ListView view;
    ManualTicker ticker;
    int nextLine = 0;
    bool loop = false;
    MotionEngine engine;

    ConnectedEngine() {
        KxRecorder::reset();
        engine.channels().setLimits(3, ChannelLimits{1000, 2000, 1500});
        engine.attachRunner(view, ticker, nextLine, loop);
        KxRecorder::setInitResult(1, 0);
        KxRecorder::setDetectResult(1, 1);
        engine.connection().open(1, 9600);
    }
};
