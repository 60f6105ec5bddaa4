// Building and simulating exported sketches.
#include "SketchRig.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>

namespace rig {

// Runs external tools and turns their output into values the tests can compare. Each tool goes
// through run(), which blocks until the process ends or its time is up. buildSketch() produces the
// ELF that avrSize() measures and simulate() plays; joined() and eventTimes() then match the
// simulated texts to the planned events by byte offset. Failures come back as values: exit code
// -1, sizes of -1, an error text or an empty list.
Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The second wait lets the killed process end, so that what it wrote to stderr can still
        // be read and no running process is destroyed with the QProcess.
        process.kill();
        process.waitForFinished();
        result.err = "hung: " + process.readAllStandardError();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString arduinoCore() {
    const QString core = qEnvironmentVariable("ARDUINO_CORE");
    return QFileInfo::exists(core) ? core : QString();
}

QString buildSketch(const QString &ino, const QString &elf) {
    const Run built =
        run(QStringLiteral("sh"),
            {QStringLiteral(AVR_BUILD_SCRIPT), QStringLiteral("sketch"), ino, arduinoCore(), elf});
    if (built.exitCode == 0)
        return {};
    return QString::fromUtf8(built.out + built.err);
}

AvrSize avrSize(const QString &elf) {
    const Run sized = run(QStringLiteral("avr-size"), {elf});
    AvrSize size;
    const QList<QByteArray> lines = sized.out.split('\n');
    if (sized.exitCode != 0 || lines.size() < 2)
        return size;
    // The first line holds the column titles, the second the figures. With text 1000, data 20 and
    // bss 300 the result is 1020 bytes of flash and 320 of RAM: .data counts in both, its initial
    // values being stored in flash and copied to RAM at startup.
    const QList<QByteArray> figures = lines.at(1).simplified().split(' ');
    if (figures.size() < 3)
        return size;
    const int text = figures.at(0).toInt();
    const int data = figures.at(1).toInt();
    const int bss = figures.at(2).toInt();
    return {text + data, data + bss};
}

namespace {

QByteArray unescaped(const QByteArray &shown) {
    QByteArray bytes;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // The logger writes a backslash itself as \x5c, so each \x here begins an escape. For \x0d
        // the digits 0d give byte 13, and i moves on by four with the loop's own step.
        if (shown.at(i) == '\\' && i + 3 < shown.size() && shown.at(i + 1) == 'x') {
            bytes.append(char(shown.mid(i + 2, 2).toInt(nullptr, 16)));
            i += 3;
        } else {
            bytes.append(shown.at(i));
        }
    }
    return bytes;
}

} // namespace

QList<UartText> simulate(const QString &elf, qint64 untilUs, QString *error,
                         const SimulateOptions &options) {
    QStringList arguments{QStringLiteral("--until-us"), QString::number(untilUs)};
    if (options.slowUart)
        arguments << QStringLiteral("--slow-uart");
    // Tests whether a value is set, so a start of 0 is passed on too.
    if (options.clockStartUs)
        arguments << QStringLiteral("--clock-start-us") << QString::number(*options.clockStartUs);
    const Run simulated = run(QStringLiteral(AVR_UART_LOG_PATH), arguments << elf);
    QList<UartText> texts;
    if (simulated.exitCode != 0) {
        if (error)
            *error = QString::fromUtf8(simulated.err);
        return texts;
    }
    for (const QByteArray &line : simulated.out.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        // Skips the empty piece after the last newline. Tabs within a text arrive escaped, so the
        // first one is the separator.
        if (tab > 0)
            texts.append({line.left(tab).toLongLong(), unescaped(line.mid(tab + 1))});
    }
    return texts;
}

QByteArray joined(const QList<UartText> &texts) {
    QByteArray bytes;
    for (const UartText &text : texts)
        bytes += text.text;
    return bytes;
}

QList<qint64> eventTimes(const QList<SketchEvent> &events, const QList<UartText> &texts) {
    QMap<qsizetype, qint64> starts; // byte offset on the wire -> time
    qsizetype offset = 0;
    for (const UartText &text : texts) {
        starts.insert(offset, text.atUs);
        offset += text.text.size();
    }
    const QByteArray wire = joined(texts);
    QList<qint64> times;
    qsizetype at = 0;
    for (const SketchEvent &event : events) {
        if (at >= wire.size()) {
            times.append(-1);
            continue;
        }
        // mid() stops at the wire's end, so an event cut off there still matches by its beginning:
        // "#01P" passes for "#01P0600!".
        const QByteArray piece = wire.mid(at, event.text.size());
        if (!event.text.startsWith(piece))
            return {};
        const bool timed = event.text.startsWith('#') && starts.contains(at);
        times.append(timed ? starts.value(at) : -1);
        at += event.text.size();
    }
    return times;
}

} // namespace rig
