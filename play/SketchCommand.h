// orvn16-play --export-sketch: the file written as an Arduino sketch instead of played.
#pragma once

#include "ChannelModel.h"
#include "PlayOptions.h"
#include "SequenceFile.h"

#include <QStringList>

namespace play {

// Writes the sketch of `lines` (read from options.file with `file`) with the saved or given
// interval, the saved baud rate and the channels' limits; reports on standard error (what was
// written on standard output unless --quiet). Returns the exit code.
int exportSketchCommand(const PlayOptions &options, const SequenceFile &file,
                        const QStringList &lines, const ChannelModel &channels);

} // namespace play
