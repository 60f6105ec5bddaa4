// Waiting, inside the event loop, until texts have left the device library's queue.
#pragma once

#include "BoardConnection.h"

#include <QObject>
#include <functional>

namespace play {

// Calls done from the event loop once the connection's queue holds nothing. A board lost
// meanwhile is reported by the connection's lost(); the wait ends without a call when context
// goes.
void whenQueueEmpty(QObject *context, BoardConnection &connection, std::function<void()> done);

// The same for one text: once its ticket no longer waits.
void whenTextLeft(QObject *context, BoardConnection &connection, BoardConnection::Ticket ticket,
                  std::function<void()> done);

} // namespace play
