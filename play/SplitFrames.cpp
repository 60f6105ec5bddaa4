// Frames split over texts, found in the stream the board receives.
#include "SplitFrames.h"

#include "ChannelModel.h"
#include "ServoCommand.h"

#include <algorithm>

namespace play {

std::optional<SplitFrame> splitFrameBeyondLimits(const QStringList &texts,
                                                 const ChannelModel &channels, bool loop) {
    const qsizetype count = texts.size();
    // Two rounds show a frame that runs from the last text into the first.
    const qsizetype rounds = loop ? 2 : 1;
    QString stream;
    QList<qsizetype> ends; // where each text (of each round) ends in the stream
    for (qsizetype round = 0; round < rounds; ++round) {
        for (const QString &text : texts) {
            stream += text;
            ends << stream.size();
        }
    }
    const auto textAt = [&ends](qsizetype offset) {
        return qsizetype(std::upper_bound(ends.begin(), ends.end(), offset) - ends.begin());
    };
    for (const AddressedCommand &command : addressedCommands(stream)) {
        const qsizetype first = textAt(command.from);
        const qsizetype last = textAt(command.from + command.length - 1);
        if (first == last)
            continue;
        const QString frame = stream.mid(command.from, command.length);
        bool clamped = false;
        channels.clampCommands(frame, &clamped);
        if (!clamped)
            continue;
        SplitFrame split{{}, frame, command.channel};
        for (qsizetype k = first; k <= last; ++k)
            split.texts << k % count;
        return split;
    }
    return std::nullopt;
}

} // namespace play
