// Exporting a sequence as an Arduino sketch: the one entry the player and the window call.
#pragma once

#include "ChannelModel.h"
#include "SequenceFile.h"
#include "ServoCommand.h"
#include "SketchFolder.h"
#include "SketchSource.h"

#include <QStringList>

struct SketchRequest {
    QStringList lines; // as read or as the list holds them
    SequenceFile file; // how they were read: it gives their bytes on the wire
    int intervalMs = 500;
    bool loop = false;
    int baud = 9600;
    ChannelModel channels; // the set-up whose limits apply
    QString fileName;      // for the header comment
    QString folder;
};

struct SketchResult {
    enum class Status { Written, NoLines, NulByte, SplitFrame, TooLarge, FolderRefused };
    Status status = Status::NoLines;
    int line = 0;             // NulByte: the first such line, from 1
    CommandAcrossTexts split; // SplitFrame: the first frame beyond a channel's limits or speed
    SketchSize size;
    FolderWrite folder; // FolderRefused and Written
};

// Refuses without writing anything when a line holds a NUL byte, when there is no line, when
// lines run together on the wire into a frame beyond a channel's limits ("#01P" then "2600!") or
// into a channel with a speed or an acceleration (the board would jump it there), or when the
// sketch would not fit an Arduino Uno; else writes the folder's sketch.
SketchResult exportSketch(const SketchRequest &request);

// The plan of `request`'s lines after the channels' limits, as exportSketch writes it (the
// tests compare it with what the sketch sends).
SketchPlan sketchPlanOf(const SketchRequest &request);

// The channels set up in `channels`, one a line: "channel 3: 800..2200, home 1500".
QString setupDescription(const ChannelModel &channels);
