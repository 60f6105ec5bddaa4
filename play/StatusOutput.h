// What orvn16-play shows while it plays: one status line on a terminal, plain lines otherwise.
#pragma once

#include <QString>
#include <cstdio>

namespace play {

class StatusOutput {
public:
    enum class Style { Terminal, Plain, Quiet };

    // Terminal when the stream is a terminal, else Plain; Quiet when quiet is set.
    static Style styleFor(FILE *stream, bool quiet);

    StatusOutput(FILE *stream, Style style) : m_stream(stream), m_style(style) {}

    // Line `number` (from 1) of `count` is being sent; loop is the round (from 1), 0 when the
    // file is played once.
    void lineSent(int number, int count, int loop, const QString &text);
    // Ends the status line, so that what follows starts on a line of its own.
    void finish();

    // The status text for a line: "line 3/12, loop 2: #03P1500!".
    static QString statusText(int number, int count, int loop, const QString &text);
    // The text with control characters (C0, DEL, C1) as \xNN and '\' as "\\", so that a file's
    // line cannot move the cursor or change the terminal.
    static QString printable(const QString &text);

private:
    int terminalWidth() const;

    FILE *m_stream;
    Style m_style;
    bool m_lineOpen = false;
};

} // namespace play
