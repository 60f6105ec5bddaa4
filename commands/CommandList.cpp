// The command list's editing rules, applied to the list editor's document.
#include "CommandList.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

const QString crLf = QStringLiteral("\r\n");

} // namespace

CommandList::CommandList(QTextDocument *doc) : m_doc(doc) {}

int CommandList::lineCount() const {
    const int blocks = m_doc->blockCount();
    // Every block but the last ends with a break; an empty last block is the place after the
    // final break (or the whole of an empty text), not a line.
    return m_doc->lastBlock().length() == 1 ? blocks - 1 : blocks;
}

QString CommandList::lineText(int k) const {
    if (k < 0 || k >= lineCount())
        return QString();
    return m_doc->findBlockByNumber(k).text();
}

QTextCursor CommandList::lineSelection(int k) const {
    QTextCursor cursor(m_doc);
    if (k < 0 || k >= lineCount()) {
        cursor.setPosition(endPosition());
        return cursor;
    }
    const QTextBlock block = m_doc->findBlockByNumber(k);
    cursor.setPosition(block.position());
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    return cursor;
}

int CommandList::add(const QString &command) {
    if (command.isEmpty())
        return -1;
    QTextCursor cursor(m_doc);
    cursor.movePosition(QTextCursor::End);
    // A text that is empty or ends with a break gets the command and a break; a last line
    // without a break of its own gets the break in front of the command instead.
    const bool atLineStart = m_doc->lastBlock().length() == 1;
    cursor.beginEditBlock();
    cursor.insertText(atLineStart ? command + QLatin1Char('\n') : QLatin1Char('\n') + command);
    cursor.endEditBlock();
    return cursor.position();
}

int CommandList::insert(const QString &command, int caretDocumentPosition) {
    if (command.isEmpty())
        return -1;
    const int caret = std::clamp(caretDocumentPosition, 0, endPosition());
    QTextCursor cursor(m_doc);
    cursor.setPosition(m_doc->findBlock(caret).position());
    cursor.beginEditBlock();
    cursor.insertText(command + QLatin1Char('\n'));
    cursor.endEditBlock();
    return cursor.position();
}

int CommandList::insert(const QString &command, const QTextCursor &caret) {
    return insert(command, caret.selectionStart());
}

void CommandList::setText(const QString &text) {
    QString normalized = text;
    normalized.replace(crLf, QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_doc->setPlainText(normalized);
}

QString CommandList::text() const {
    // The raw text is the blocks' texts joined by paragraph separators; one pass over it is
    // much faster than reading a million blocks one by one.
    const QString raw = m_doc->toRawText();
    QString result;
    result.reserve(raw.size() + m_doc->blockCount());
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator)
            result += crLf;
        else
            result += c;
    }
    return result;
}

QString CommandList::fileText() const {
    QString result = text();
    // Every line gets a break, the last one too.
    if (m_doc->lastBlock().length() > 1)
        result += crLf;
    return result;
}

int CommandList::endPosition() const {
    return m_doc->characterCount() - 1;
}
