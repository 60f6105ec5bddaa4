// A stand-in for the kxlink library that records the program's calls instead
// of touching a device. Link kxlink_recorder instead of kxlink.
#pragma once

#include <QStringList>

#include <cstdint>

namespace KxRecorder {

// Forgets the calls and the scripted results; no port is open afterwards.
void reset();

// The calls so far, oldest first: "init(15,9600)", "detect",
// "exec(#03P1500!)", "exit". Texts are shown as UTF-8; a null text as
// "exec(<null>)". kx_last_error() is not recorded.
QStringList calls();

// What kx_init(port, ...) returns; by default non-zero (no device).
void setInitResult(int port, int32_t result);

// What kx_detect_device() returns while `port` is open, that is after a
// kx_init(port, ...) that returned 0 and before kx_exit() or the next
// kx_init(); by default 0, and 0 while no port is open.
void setDetectResult(int port, int32_t result);

// What kx_pending() returns (bytes still waiting for the wire); 0 by default. kx_drop() records
// "drop" and sets it back to 0.
void setPending(int32_t bytes);

} // namespace KxRecorder
