// A stand-in for the kxlink library that records the program's calls instead
// of touching a device. Link kxlink_recorder instead of kxlink. Safe to call
// from several threads (the connection scans on a thread of its own).
#pragma once

#include <QStringList>

#include <cstdint>
#include <functional>

namespace KxRecorder {

// kx_queue() records its text as kx_exec() does ("exec(...)") and gives tickets 1, 2, 3, ...
// kx_open(path, baud) records "open(path,baud)", kx_scan_candidate(n) "candidate(n)".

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

// While `gone` and a port is open, kx_exec(), kx_detect_device() and kx_pending() report
// KX_ERR_IO as the library does for a device that has gone away; calls are still recorded.
void setDeviceGone(bool gone);

// While `full` and a port is open, kx_exec() and kx_queue() report KX_ERR_FULL (no ticket) as the
// library does for a backlog; calls are still recorded.
void setQueueFull(bool full);

// What kx_open(path, ...) returns; by default KX_ERR_NOT_FOUND. While a path is open,
// kx_detect_device() returns what setDetectResult(0, ...) set.
void setOpenResult(const QString &path, int32_t result);

// While `waiting`, kx_queued(ticket) reports 1 (the text still waits) for an open port; tickets
// are not waiting by default, and kx_drop() sets every ticket back to not waiting.
void setTicketWaiting(uint32_t ticket, bool waiting);
// The ticket kx_queue() gave last; 0 before the first.
uint32_t lastTicket();

// What kx_port_path(port) returns; "" by default.
void setPortPath(int port, const QString &path);

// What kx_scan_candidate(port) returns; 1 by default.
void setScanCandidate(int port, bool candidate);

// What kx_stalled_ms() returns while a port is open; 0 by default.
void setStalledMs(int32_t ms);

// What kx_last_error() returns; "" by default.
void setLastError(const QString &text);

// Runs at the start of every kx_init(), on the calling thread, before the call is recorded: a
// test can hold a scan at a port there.
void setInitHook(std::function<void(int port)> hook);

// Runs at the end of every kx_drop(), on the calling thread, after the drop and outside the
// lock: what another thread does there comes after the library's drop, before kx_drop() returns.
void setDropHook(std::function<void()> hook);

// While `stalling` and a port is open, kx_stalled_ms() reports the milliseconds since this was
// set, growing as for a board that reads nothing.
void setStalling(bool stalling);

// kx_set_notify() is not recorded among the calls: it is kept, and these call the function
// registered, as the library's link thread would (here on the calling thread, outside the
// recorder's lock). False when none is registered. Texts wait nowhere here: kx_queue() reports
// each non-empty text it takes as left before it returns (on the calling thread), whatever
// setTicketWaiting() says later.

bool notifyLeft(uint32_t ticket);
// While `holding`, a text kx_queue() takes waits instead: its ticket is waiting, its bytes count
// in kx_pending(), and it reports nothing until a drop (which reports nothing either, as the
// library never reports a dropped text) or setTicketWaiting(ticket, false) with notifyLeft().
void setHolding(bool holding);
bool notifyReady();
bool notifyRegistered();

} // namespace KxRecorder
