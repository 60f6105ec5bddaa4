// One tick of the sequence runner.
#include "SequenceRunner.h"

void runnerTick(RunnerHost &host, int &runIndex, bool loop) {
    // The list follows the wire: a line goes out only once the one before it has, so the
    // highlighted line is the one the board is receiving.
    if (host.previousLineWaiting())
        return;
    if (host.lineCount() == 0)
        return;
    host.focusList();
    host.highlightLine(runIndex);
    host.showCommand(host.lineText(runIndex));
    // Read afresh: the list may have changed while the line was shown.
    host.send(host.lineText(runIndex));

    // The list may have changed during the tick: compare with its length now.
    const int lines = host.lineCount();
    if (runIndex < lines - 1) {
        ++runIndex;
        return;
    }
    runIndex = 0;
    if (!loop)
        host.stopRunning();
}
