// Frames split over texts, found in the stream the board receives.
#include "SplitFrames.h"

#include "ChannelModel.h"

std::optional<CommandAcrossTexts> splitFrameBeyondLimits(const QStringList &texts,
                                                         const ChannelModel &channels, bool loop) {
    for (const CommandAcrossTexts &across : commandsAcrossTexts(texts, loop)) {
        bool clamped = false;
        channels.clampCommands(across.frame, &clamped);
        if (clamped)
            return across;
    }
    return std::nullopt;
}
