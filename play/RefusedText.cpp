// Why the engine did not send a line or text.
#include "RefusedText.h"

namespace play {

// Words the engine's refusal as the clause that callers put after "was not sent:". A NUL byte's
// reason leaves the channel out, so the -1 that stands for none is not shown there.
QString refusalReason(MotionEngine::Refusal why, int channel) {
    switch (why) {
    case MotionEngine::Refusal::NulByte:
        return QStringLiteral("it holds a NUL byte, and would be cut there");
    case MotionEngine::Refusal::LimitsUnknown:
        return QStringLiteral("the limits of channel %1 are unknown").arg(channel);
    case MotionEngine::Refusal::SplitFrame:
        return QStringLiteral("it finishes a command for channel %1 begun in the text before it: "
                              "the board would read the two as one, which the channel's limits "
                              "or speed do not allow")
            .arg(channel);
    case MotionEngine::Refusal::None:
        break;
    }
    // None ends up here with an empty string, so callers test for it before building a message.
    return {};
}

} // namespace play
