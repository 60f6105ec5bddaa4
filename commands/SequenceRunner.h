// One tick of the sequence runner: highlight, show and send the next line of the command list.
#pragma once

#include <QString>

// What the tick needs from the window. Calls may throw; the tick lets the error through.
class RunnerHost {
public:
    virtual ~RunnerHost() = default;
    // True while the line sent last still waits for the wire: the tick then does nothing.
    virtual bool previousLineWaiting() = 0;
    virtual int lineCount() = 0;
    // Empty for a line past the end of the list.
    virtual QString lineText(int k) = 0;
    virtual void focusList() = 0;
    virtual void highlightLine(int k) = 0;
    virtual void showCommand(const QString &command) = 0;
    virtual void send(const QString &command) = 0;
    // Shows the run picture and disables the timer.
    virtual void stopRunning() = 0;
};

// Unless the previous line still waits for the wire, sends line runIndex and moves runIndex on: to
// the next line, or to 0 after the last line, stopping the runner there unless loop is set. An
// empty list sends nothing and keeps running. runIndex changes only in the last step, so a tick
// that fails earlier leaves it as it was.
void runnerTick(RunnerHost &host, int &runIndex, bool loop);
