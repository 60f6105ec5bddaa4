// Why the engine did not send a line or text, for the player's messages.
#pragma once

#include "MotionEngine.h"

#include <QString>

namespace play {

// "it holds a NUL byte" and the like; `channel` is the one the engine named (-1 for none).
QString refusalReason(MotionEngine::Refusal why, int channel);

} // namespace play
