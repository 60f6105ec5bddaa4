// Plays a sequence file's lines to the open port through the motion engine, as the window does.
#pragma once

#include "MotionEngine.h"
#include "SequenceFile.h"
#include "StatusOutput.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace play {

class Player : public QObject, private RunnerView {
    Q_OBJECT
public:
    // file is the one the lines were read with (it decides their bytes on the wire). A board
    // lost on the way is reported by the connection.
    Player(MotionEngine &engine, const QStringList &lines, const SequenceFile &file, int intervalMs,
           bool loop, StatusOutput &status, QObject *parent = nullptr);

    // Sends the first line at once and the next ones one interval apart.
    void start();
    // Stops ticking; nothing more is sent.
    void stop();

signals:
    // Emitted once, when the last line (not looping) has left the library's queue.
    void finished();
    // The engine did not send line `line` (0-based, `text`): playing has stopped there.
    void lineRefused(int line, const QString &text, MotionEngine::Refusal why, int channel);

private:
    struct Shown {
        int number;
        int round;
        QString text;
    };
    struct Refused {
        int line;
        MotionEngine::Refusal why;
        int channel;
    };
    void tick();
    void engineRefused(int line, MotionEngine::Refusal why, int channel);
    void reportRefused();

    int lineCount() override { return int(m_lines.size()); }
    QString lineText(int k) override { return m_lines.value(k); }
    void focusList() override {}
    void highlightLine(int k) override;
    void showCommand(const QString &command) override;
    void runnerEnded() override;

    MotionEngine &m_engine;
    BoardConnection &m_connection;
    QStringList m_lines;
    const SequenceFile &m_file;
    bool m_loop;
    StatusOutput &m_status;
    int m_runIndex = 0;
    ScheduleTicker m_ticker;
    int m_shownLine = 0;
    int m_round = 0;
    bool m_stopped = false;
    // While the runner ticks, the lines it shows wait here: one the engine refuses in the same
    // tick is never reported as sent.
    bool m_inTick = false;
    QList<Shown> m_shownInTick;
    std::optional<Refused> m_refused;
};

} // namespace play
