// Exporting a sequence as an Arduino sketch.
#include "SketchExport.h"

#include "SplitFrames.h"

namespace {

// Takes a request through clamping, checks, planning and encoding, and writes the sketch's folder
// only once every check has passed. Clamping works line by line, so the clamped list is then
// searched for frames that only form where lines run together. That same list goes on to the
// planner, so what was checked is what gets planned. The first check that fails ends the export
// with its own status.
QStringList clampedLines(const SketchRequest &request) {
    QStringList lines;
    for (const QString &line : request.lines)
        lines << request.channels.clampCommands(line);
    return lines;
}

// A frame the board acts on, run together from several lines into a channel with a speed or an
// acceleration: the board would jump it there, past the governor, which sees only whole commands.
std::optional<CommandAcrossTexts> splitFrameIntoGoverned(const QStringList &lines,
                                                         const ChannelModel &channels, bool loop) {
    for (const CommandAcrossTexts &across : commandsAcrossTexts(lines, loop)) {
        const int channel = across.command.channel;
        // The range test has to stand before motion(), because a command read from text can name a
        // channel the model does not have.
        if (across.command.exact && channel >= 0 && channel < ChannelModel::channelCount &&
            channels.motion(channel).limited())
            return across;
    }
    return std::nullopt;
}

// Expects lines that are already clamped and does not clamp them itself; the speeds and ranges for
// the plan come from the same channels.
SketchPlan planOf(const SketchRequest &request, const QStringList &clamped) {
    return planSketch(clamped, request.file, request.intervalMs, request.loop, request.baud,
                      sketchJoints(request.channels));
}

} // namespace

SketchPlan sketchPlanOf(const SketchRequest &request) {
    return planOf(request, clampedLines(request));
}

QString setupDescription(const ChannelModel &channels) {
    QStringList set;
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        // A channel without limits gets no line, so a model with none set gives an empty string.
        if (const auto &limits = channels.limits(channel))
            set << QStringLiteral("channel %1: %2..%3, home %4")
                       .arg(channel)
                       .arg(limits->minimum)
                       .arg(limits->maximum)
                       .arg(limits->home);
    }
    return set.join(QLatin1Char('\n'));
}

SketchResult exportSketch(const SketchRequest &request) {
    SketchResult result;
    for (qsizetype k = 0; k < request.lines.size(); ++k) {
        // A raw text record ends at its first zero byte, so a NUL inside a line would cut it short
        // and the rest would be read as further records.
        if (request.lines.at(k).contains(QChar(0))) {
            result.status = SketchResult::Status::NulByte;
            result.line = int(k + 1);
            return result;
        }
    }
    // The status is still NoLines here, its default.
    if (request.lines.isEmpty())
        return result;
    const QStringList lines = clampedLines(request);
    // Each line is clamped on its own; the board reads them as one stream.
    auto split = splitFrameBeyondLimits(lines, request.channels, request.loop);
    // A frame beyond the limits is reported first; the search for governed channels runs only when
    // there is none.
    if (!split)
        split = splitFrameIntoGoverned(lines, request.channels, request.loop);
    if (split) {
        result.status = SketchResult::Status::SplitFrame;
        result.split = *split;
        return result;
    }
    const SketchPlan plan = planOf(request, lines);
    const SketchEncoding encoding = encodeSketch(plan);
    // Stored before the test, so the caller gets the figures with TooLarge as well as with a
    // written sketch.
    result.size = sketchSize(encoding);
    if (!result.size.fits()) {
        result.status = SketchResult::Status::TooLarge;
        return result;
    }
    const SketchOrigin origin{sketchNameOf(request.folder), request.fileName,
                              setupDescription(request.channels)};
    result.folder = writeSketchFolder(request.folder, sketchSource(plan, encoding, origin));
    // Every folder failure becomes FolderRefused; the exact cause stays in result.folder.
    result.status = result.folder.status == FolderWrite::Status::Written
                        ? SketchResult::Status::Written
                        : SketchResult::Status::FolderRefused;
    return result;
}
