// Plays a sequence file's lines to the open port with the window's runner.
#pragma once

#include "BoardConnection.h"
#include "SequenceFile.h"
#include "SequenceRunner.h"
#include "StatusOutput.h"

#include <QObject>
#include <QStringList>

namespace play {

class Player : public QObject, private RunnerHost {
    Q_OBJECT
public:
    // file is the one the lines were read with (it decides their bytes on the wire). A board
    // lost on the way is reported by the connection.
    Player(BoardConnection &connection, const QStringList &lines, const SequenceFile &file,
           int intervalMs, bool loop, StatusOutput &status, QObject *parent = nullptr);

    // Sends the first line at once and the next ones one interval apart.
    void start();
    // Stops ticking; nothing more is sent.
    void stop();

signals:
    // Emitted once, when the last line (not looping) has left the library's queue.
    void finished();

private:
    void tick();

    bool lineWaiting(LineTicket ticket) override;
    int lineCount() override { return int(m_lines.size()); }
    QString lineText(int k) override { return m_lines.value(k); }
    void focusList() override {}
    void highlightLine(int k) override;
    void showCommand(const QString &command) override;
    LineTicket send(const QString &command) override;
    void runnerEnded() override;

    BoardConnection &m_connection;
    QStringList m_lines;
    const SequenceFile &m_file;
    bool m_loop;
    StatusOutput &m_status;
    int m_runIndex = 0;
    ScheduleTicker m_ticker;
    SequenceRunner m_runner;
    int m_shownLine = 0;
    int m_round = 0;
    bool m_stopped = false;
};

} // namespace play
