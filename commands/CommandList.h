// The command list's editing rules, applied to the list editor's document.
#pragma once

#include <QString>
#include <QTextCursor>

class QTextDocument;

// One command per line: the lines are the document's blocks, except that the empty block after a
// final break is not a line (so an empty document has no lines).
// Positions are the document's own, one character per break.
//
// Add and Insert are program edits: they change the document directly, so they work while the
// editor is read-only, and each is one undo step. No operation reads the whole text except
// text(), fileText() and setText(), so the per-line calls cost the same for any list length.
class CommandList {
public:
    explicit CommandList(QTextDocument *doc);

    QTextDocument *document() const { return m_doc; }

    int lineCount() const;
    // The text of line k without its break; empty for k outside 0 .. lineCount() - 1.
    QString lineText(int k) const;

    // Selects exactly line k's text; for k outside the lines, an empty cursor at the end.
    QTextCursor lineSelection(int k) const;

    // Appends command as a new last line. Returns the caret's document position after the
    // inserted text, or -1 (nothing changed) for an empty command.
    int add(const QString &command);
    // Inserts command and a break at the start of the line holding the caret, so it becomes that
    // line. Returns the document position just after the inserted break, so Inserts in a row
    // keep their order; -1 (nothing changed) for an empty command.
    int insert(const QString &command, int caretDocumentPosition);
    // The same for an editor's cursor: its selection start is the caret; the selection stays.
    int insert(const QString &command, const QTextCursor &caret);

    // Replaces the whole list; CR LF, LF alone and CR alone are all breaks.
    void setText(const QString &text);
    // The list's text with CR LF breaks, ending with a break exactly where the document does.
    QString text() const;
    // The list's lines, each followed by CR LF: what a sequence file holds.
    QString fileText() const;

private:
    int endPosition() const;

    QTextDocument *m_doc;
};
