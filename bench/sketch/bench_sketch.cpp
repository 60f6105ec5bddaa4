// Exported sketches on a simulated Arduino Uno: the flash and static RAM a 100-, 1,000- and
// 2,000-line sequence takes (built with avr-gcc and the Arduino core, measured with avr-size),
// also with the channels' speeds and accelerations kept by the sketch's governor, and how far
// from the player's schedule the simulated ATmega328P sends its texts.
#include "SketchExport.h"
#include "SketchRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Collects errors in any order; text() sorts them in place, so the order in which they were added
// is lost after the first call.
struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    QString text(const char *unit) {
        // A sequence may yield no exact poses to measure, and front() and back() need at least one
        // value.
        if (values.empty())
            return QStringLiteral("-");
        std::sort(values.begin(), values.end());
        return QStringLiteral("min %1 / median %2 / max %3 %4")
            .arg(values.front(), 0, 'f', 0)
            .arg(values[values.size() / 2], 0, 'f', 0)
            .arg(values.back(), 0, 'f', 0)
            .arg(QLatin1String(unit));
    }
};

// Zero padding gives each command the same nine characters for these channels and positions:
// channel 3 at 611 becomes #03P0611!.
QString command(int channel, int position) {
    return QStringLiteral("#%1P%2!")
        .arg(channel, 2, 10, QLatin1Char('0'))
        .arg(position, 4, 10, QLatin1Char('0'));
}

// Lines of one kind: one command each; six-channel poses with two channels changing a line (as
// an arm's sequence goes) or all six (the worst case); poses with a timed line in five.
QStringList sequence(const QString &kind, int count) {
    QStringList lines;
    for (int k = 0; k < count; ++k) {
        if (kind == QLatin1String("one command a line")) {
            lines << command(k % 16, 500 + (k * 37) % 2000);
            continue;
        }
        QString pose;
        const bool allChange = kind == QLatin1String("6-channel poses, all changing");
        for (int channel = 0; channel < 6; ++channel) {
            // Two channels take a new position on each line, in turn.
            const int changes = allChange ? k : (k + 3 * (5 - channel)) / 3;
            pose += command(channel, 1000 + ((changes + channel) * 131) % 1000);
        }
        if ((kind == QLatin1String("6-channel poses, every 5th timed") ||
             kind == QLatin1String("the same, speeds and accelerations")) &&
            k % 5 == 4)
            pose += QStringLiteral("T400");
        lines << pose;
    }
    return lines;
}

} // namespace

int main() {
    QTemporaryDir dir;
    const QString core = dir.filePath(QStringLiteral("core"));
    std::printf("Building the Arduino core...\n");
    if (rig::run(QStringLiteral("sh"),
                 {QStringLiteral(AVR_BUILD_SCRIPT), QStringLiteral("core"), core})
            .exitCode != 0) {
        std::printf("cannot build the Arduino core: install gcc-avr, avr-libc, arduino-core-avr\n");
        return 1;
    }
    qputenv("ARDUINO_CORE", (core + QStringLiteral("/core.a")).toLocal8Bit());

    std::printf("Flash and RAM on an ATmega328P (Uno: %d bytes of flash, %d of static RAM), and "
                "the simulated timing error over the first 10 s of each sequence: lines against "
                "their place on the schedule, exact poses against their line's end\n",
                unoFlashBytes, unoRamBytes);
    for (const QString kind :
         {"one command a line", "6-channel poses, 2 changing", "6-channel poses, all changing",
          "6-channel poses, every 5th timed", "the same, speeds and accelerations"}) {
        for (const int count : {100, 1000, 2000}) {
            SketchRequest request;
            request.lines = sequence(kind, count);
            request.intervalMs = 100;
            request.folder = dir.filePath(QStringLiteral("s%1").arg(count));
            request.fileName = QStringLiteral("bench.tvk");
            // Governed channels go under the sketch's governor, not the plan's steps: their
            // timing is the sketch tests' (what the board receives), the sizes are shown here.
            const bool governed = kind == QLatin1String("the same, speeds and accelerations");
            for (int channel = 0; governed && channel < 6; ++channel) {
                request.channels.setLimits(channel, ChannelLimits{500, 2500, 1500});
                request.channels.setMotion(channel, ChannelMotion{2000, 8000});
            }
            const SketchResult result = exportSketch(request);
            std::printf("  %-34s %5d lines: ", qPrintable(kind), count);
            if (result.status == SketchResult::Status::TooLarge) {
                std::printf("refused, estimated flash %d bytes\n", result.size.flashBytes);
                continue;
            }
            const QString elf = request.folder + QStringLiteral(".elf");
            const QString failure = rig::buildSketch(result.folder.inoPath, elf);
            if (!failure.isEmpty()) {
                std::printf("build failed: %s\n", qPrintable(failure));
                return 1;
            }
            const rig::AvrSize size = rig::avrSize(elf);
            const QList<SketchEvent> events = sketchEvents(sketchPlanOf(request), 1);
            QElapsedTimer wall;
            wall.start();
            const QList<rig::UartText> texts = rig::simulate(elf, 10000000);
            const double wallMs = double(wall.elapsed());
            const QList<qint64> times = governed ? QList<qint64>{} : rig::eventTimes(events, texts);
            Figures lineError;
            Figures poseError;
            for (qsizetype k = 0; k < times.size(); ++k) {
                if (times.at(k) < 0)
                    continue;
                const SketchEvent &event = events.at(k);
                const qint64 at = times.at(k) - times.front();
                if (event.kind == SketchEvent::Kind::Line)
                    lineError.add(double(qAbs(at - event.atUs)));
                else if (event.kind == SketchEvent::Kind::Pose && k > 0 &&
                         events.at(k - 1).kind == SketchEvent::Kind::Step)
                    poseError.add(qAbs(at + event.text.size() * 1e7 / 9615.0 - event.lineEndUs));
            }
            std::printf("flash %5d (estimate %5d), RAM %4d bytes; line error %s; pose error %s; "
                        "10 s simulated in %.0f ms%s\n",
                        size.flashBytes, result.size.flashBytes, size.ramBytes,
                        qPrintable(lineError.text("us")), qPrintable(poseError.text("us")), wallMs,
                        times.isEmpty() && !governed ? " (WIRE DIFFERS FROM THE PLAN)" : "");
        }
    }
    return 0;
}
