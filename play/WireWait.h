// Waiting, inside the event loop, until texts have left the device library's queue.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

namespace play {

// Calls done from the event loop once kx_pending() is 0 (with KX_OK) or fails (with its error
// code). The wait ends without a call when context goes.
void whenQueueEmpty(QObject *context, std::function<void(int32_t result)> done);

// The same for one text: once kx_queued(ticket) is 0, or with its error code.
void whenTextLeft(QObject *context, uint32_t ticket, std::function<void(int32_t result)> done);

} // namespace play
