// Opening a serial device for the board, and what the link asks of an open one without
// touching the port object.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QSerialPort;

namespace kxlink {

struct OpenedDevice {
    std::unique_ptr<QSerialPort> port;
    // The port's descriptor, for checks made from any thread.
    int fd = -1;
    // A pseudo-terminal: the system cannot tell how much of its output waits.
    bool pty = false;
};

// Opens `path` at `baud`, 8N1, raw, no flow control. On failure returns the kx_ code with the
// calling thread's error text set and leaves `opened` empty.
int32_t openDevice(const QString &path, int32_t baud, OpenedDevice &opened);

// Timeouts are reported by the wait functions' results, not as failures.
bool isQuietError(int serialPortError);
QString describeError(const QSerialPort &port);

// The device has hung up (unplugged, or the far end of a pty closed).
bool hungUp(int fd);
// The system would take a byte now.
bool takesBytes(int fd);
// What the system reports as not yet sent, or 0 where it reports nothing (a pseudo-terminal).
qint64 systemOutputQueue(int fd);

} // namespace kxlink
