/*
 * Holds an error's text in two encodings and fills placeholders in a single pass.
 */
#include "Exception.h"

// m_message is declared before m_utf8, so it is already set when converted.
Exception::Exception(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}

QString substituteArg(const QString &format, const QString &arg) {
    QString out;
    out.reserve(format.size() + arg.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'%' && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == u's') {
                // The argument is never rescanned, so a "%s" inside it stays literal.
                out += arg;
                ++i;
                continue;
            }
            if (next == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
