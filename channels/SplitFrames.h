// Texts that go out one after the other reach the board as one stream: a frame begun in one text
// and ended in a later one is one frame to the board, out of reach of a clamp that reads each
// text on its own ("#03P2" then "400!" moves channel 3 to 2400).
#pragma once

#include "ServoCommand.h"

#include <QStringList>

#include <optional>

class ChannelModel;

// The first frame split over several of `texts` that names a set-up channel beyond its limits.
// With `loop` the last text runs on into the first. Each text is taken as already clamped. The
// player refuses such a file before it plays it, and the sketch exporter before it writes it.
std::optional<CommandAcrossTexts> splitFrameBeyondLimits(const QStringList &texts,
                                                         const ChannelModel &channels, bool loop);
