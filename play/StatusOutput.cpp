// What orvn16-play shows while it plays.
#include "StatusOutput.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace play {

StatusOutput::Style StatusOutput::styleFor(FILE *stream, bool quiet) {
    if (quiet)
        return Style::Quiet;
    return ::isatty(::fileno(stream)) ? Style::Terminal : Style::Plain;
}

QString StatusOutput::printable(const QString &text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is doubled so that an escape can't be confused with plain text: a tab
        // comes out as \x09, while those four characters typed in a file come out as \\x09.
        if (u == u'\\')
            result += QStringLiteral("\\\\");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            result += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

QString StatusOutput::statusText(int number, int count, int loop, const QString &text) {
    QString status = QStringLiteral("line %1/%2").arg(number).arg(count);
    if (loop > 0)
        status += QStringLiteral(", loop %1").arg(loop);
    // The text is appended after the arg() calls, so a %1 inside it is not taken for a
    // placeholder.
    return status + QStringLiteral(": ") + printable(text);
}

void StatusOutput::lineSent(int number, int count, int loop, const QString &text) {
    if (m_style == Style::Quiet)
        return;
    QString status = statusText(number, count, loop, text);
    if (m_style == Style::Plain) {
        std::fputs(qPrintable(status + QLatin1Char('\n')), m_stream);
        std::fflush(m_stream);
        return;
    }
    // One line, cut to the terminal's width, so that rewriting it never leaves a wrapped tail.
    const int width = terminalWidth();
    // At width 80, a status of 80 characters is cut to 79, which keeps the last column free.
    if (width > 1 && status.size() >= width)
        status.truncate(width - 1);
    // The carriage return and the erase sequence clear the previous status first, so a shorter one
    // leaves none of its tail behind.
    std::fputs(qPrintable(QStringLiteral("\r\x1b[K") + status), m_stream);
    std::fflush(m_stream);
    m_lineOpen = true;
}

// Only the terminal style sets m_lineOpen, so this writes nothing for the other styles, nor on a
// second call.
void StatusOutput::finish() {
    if (m_lineOpen) {
        std::fputs("\n", m_stream);
        std::fflush(m_stream);
        m_lineOpen = false;
    }
}

int StatusOutput::terminalWidth() const {
    winsize size = {};
    if (::ioctl(::fileno(m_stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace play
