// Which device nodes an automatic scan may probe: serial lines only, never the console.
#pragma once

#include <QString>

namespace kxlink {

// What the scan learns about a device node without writing to it.
struct NodeFacts {
    enum class Uart {
        NotAsked, // not a UART port of the serial core (a pty, a USB adapter) or not askable
        None,     // a UART port with no UART behind it (type PORT_UNKNOWN)
        Present,
    };
    bool exists = false;
    bool charDevice = false;
    // The system console, a virtual terminal, or a line the console is written to.
    bool console = false;
    Uart uart = Uart::NotAsked;
    // errno of the probing open, 0 when it opened or was not needed.
    int openError = 0;
};

// The decision, apart from the system: true when the node can carry a board.
bool isScanCandidate(const NodeFacts &facts);

// A short reason for a node the scan skips; empty for a candidate.
QString skipReason(const NodeFacts &facts);

// Looks at a node: stat, the console's list, the serial core's UART type in sysfs, and only
// where sysfs cannot tell, a non-blocking open with TIOCGSERIAL. Never writes.
NodeFacts inspectNode(const QString &path);

} // namespace kxlink
