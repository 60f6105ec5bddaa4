// The command list's rules: line counting, CR LF positions, Add, Insert, highlighting, text.
#include "CommandList.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Nine characters long, so inserting it with its break moves a document position by 10, a figure
// many expected carets below rest on.
const QString command = QStringLiteral("#00P1500!");

// Texts in the tables use "\n" for a break and "^" for the caret's place.
struct Marked {
    QString text;
    // -1 if the text has no "^".
    int caret;
};

// The mark's index is also the caret's position once the mark is removed, since nothing before it
// changes: "AAA\nB^BB" gives 5. Without a mark the caret is -1, which is what add and insert are
// expected to return for an empty command.
Marked unmark(const QString &marked) {
    return {QString(marked).remove(QLatin1Char('^')), int(marked.indexOf(QLatin1Char('^')))};
}

// A document stores each break as one paragraph separator, so the result has one character per
// position and can be compared with the tables directly.
QString documentText(const QTextDocument &doc) {
    return doc.toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// The selected text with the document's break character shown as "\n".
QString selected(const QTextCursor &cursor) {
    return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

} // namespace

// Each test puts a CommandList on a document and checks both what it returns and what the document
// then holds. Two ways of counting meet here: in document positions a break is one character,
// while in text() and fileText() it is CR LF, two characters.
class TestCommandList : public QObject {
    Q_OBJECT
private slots:
    // A break ends a line and does not start a new one: "A\r\n" is one line, and only a second
    // break adds a blank one. The last column shows that every kind of break comes back as CR LF.
    void lines_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "" << QStringList() << "";
        QTest::newRow("one line, no break") << "A" << QStringList{"A"} << "A";
        QTest::newRow("one line with break") << "A\r\n" << QStringList{"A"} << "A\r\n";
        QTest::newRow("two commands")
            << "#00P0500!\r\n#01P0600!\r\n"
            << QStringList{"#00P0500!", "#01P0600!"} << "#00P0500!\r\n#01P0600!\r\n";
        QTest::newRow("only a break is one blank line") << "\r\n" << QStringList{""} << "\r\n";
        QTest::newRow("blank last line") << "A\r\n\r\n" << QStringList{"A", ""} << "A\r\n\r\n";
        QTest::newRow("blank lines inside")
            << "A\r\n\r\n\r\nB" << QStringList{"A", "", "", "B"} << "A\r\n\r\n\r\nB";
        QTest::newRow("LF alone") << "A\nB\n" << QStringList{"A", "B"} << "A\r\nB\r\n";
        QTest::newRow("CR alone") << "A\rB\r" << QStringList{"A", "B"} << "A\r\nB\r\n";
        QTest::newRow("mixed") << "A\r\nB\nC\rD" << QStringList{"A", "B", "C", "D"}
                               << "A\r\nB\r\nC\r\nD";
        QTest::newRow("CR CR is two breaks")
            << "A\r\rB" << QStringList{"A", "", "B"} << "A\r\n\r\nB";
        // Only CR followed by LF is a pair. In the reverse order each character is a break of its
        // own, which leaves a blank line between A and B.
        QTest::newRow("LF CR is two breaks")
            << "A\n\rB" << QStringList{"A", "", "B"} << "A\r\n\r\nB";
        QTest::newRow("CR LF LF") << "A\r\n\nB" << QStringList{"A", "", "B"} << "A\r\n\r\nB";
        // The list does not check or trim what it holds: spaces, tabs and texts that are no
        // commands stay as they are.
        QTest::newRow("other texts kept")
            << " #1p5! \t\r\nx" << QStringList{" #1p5! \t", "x"} << " #1p5! \t\r\nx";
    }
    void lines() {
        QFETCH(QString, input);
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        QTextDocument doc;
        CommandList list(&doc);
        list.setText(input);
        QCOMPARE(list.lineCount(), lines.size());
        for (int k = 0; k < lines.size(); ++k)
            QCOMPARE(list.lineText(k), lines[k]);
        // An index outside the list gives an empty string, the same as a blank line, so callers
        // have to tell the two apart by lineCount().
        QCOMPARE(list.lineText(-1), QString());
        QCOMPARE(list.lineText(lines.size()), QString());
        QCOMPARE(list.text(), text);
        // text() keeps a last line without a break as it is, while fileText() ends every line: "A"
        // stays "A" in the one and becomes "A\r\n" in the other. An empty list gives an empty
        // file, not a lone break.
        QCOMPARE(list.fileText(), lines.isEmpty() ? QString() : lines.join("\r\n") + "\r\n");
    }

    // Add and Insert build a list of 9-character commands whose file is 11 bytes per command.
    void nineCharacterCommands() {
        QTextDocument doc;
        CommandList list(&doc);
        const int n = 5;
        for (int k = 0; k < n; ++k) {
            // The number is padded to two digits, so k = 3 gives "#03P1500!" and every line has
            // the same length.
            const QString line = QStringLiteral("#%1P1500!").arg(k, 2, 10, QLatin1Char('0'));
            // Alternates the two ways of appending. characterCount() includes the document's final
            // separator, so one less is the last valid caret position, and an insert there must
            // act like add.
            if (k % 2)
                list.add(line);
            else
                list.insert(line, doc.characterCount() - 1);
        }
        QCOMPARE(list.lineCount(), n);
        // Nine characters and CR LF are 11 bytes, so five commands make 55.
        QCOMPARE(list.fileText().size(), 11 * n);
        QCOMPARE(list.text(), list.fileText());
        for (int k = 0; k < n; ++k)
            QCOMPARE(list.lineText(k), QStringLiteral("#%1P1500!").arg(k, 2, 10, QLatin1Char('0')));
    }

    void lineSelection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("selection");
        const QString mixed = "#1P5!\n#02P0500!\n\n#015P02500!!\nlast";
        QTest::newRow("short line") << mixed << 0 << "#1P5!";
        QTest::newRow("after a short line") << mixed << 1 << "#02P0500!";
        QTest::newRow("blank line") << mixed << 2 << "";
        QTest::newRow("long line") << mixed << 3 << "#015P02500!!";
        QTest::newRow("last line without break") << mixed << 4 << "last";
        QTest::newRow("past the end") << mixed << 5 << "";
        QTest::newRow("negative") << mixed << -1 << "";
        QTest::newRow("empty list") << "" << 0 << "";
        QTest::newRow("after final break") << "A\nB\n" << 2 << "";
    }
    void lineSelection() {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, selection);
        QTextDocument doc;
        CommandList list(&doc);
        list.setText(text);
        const QTextCursor cursor = list.lineSelection(line);
        QCOMPARE(selected(cursor), selection);
        QCOMPARE(cursor.selectedText(), list.lineText(line));
        // A blank line has no selection either, but its cursor stays on that line. An index
        // outside the list puts the cursor at the end of the document instead.
        if (line < 0 || line >= list.lineCount()) {
            QVERIFY(!cursor.hasSelection());
            QCOMPARE(cursor.position(), doc.characterCount() - 1);
        }
    }

    void add_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty list") << "" << command << "#00P1500!\n^";
        QTest::newRow("text ending with a break") << "#01P0500!\n"
                                                  << command << "#01P0500!\n#00P1500!\n^";
        // The new line takes over the missing break: one is put in front of the command and none
        // after it, so the caret ends right behind the "!", at 9 + 1 + 9 = 19.
        QTest::newRow("last line without a break")
            << "#01P0500!" << command << "#01P0500!\n#00P1500!^";
        // The blank line counts as a line and is kept; the command goes after it and does not fill
        // it.
        QTest::newRow("blank last line") << "A\n\n" << command << "A\n\n#00P1500!\n^";
        QTest::newRow("duplicate") << "#00P1500!\n" << command << "#00P1500!\n#00P1500!\n^";
        QTest::newRow("empty command does nothing") << "A\nB"
                                                    << ""
                                                    << "A\nB";
    }
    void add() {
        QFETCH(QString, before);
        QFETCH(QString, command);
        QFETCH(QString, after);
        const Marked expected = unmark(after);
        QTextDocument doc;
        CommandList list(&doc);
        list.setText(before);
        QCOMPARE(list.add(command), expected.caret);
        QCOMPARE(documentText(doc), expected.text);
    }

    // The command becomes a line of its own in front of the line holding the caret, wherever in
    // that line the caret is, so no line is ever split. The returned caret is at the start of the
    // line pushed down.
    void insert_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty list") << "^" << command << "#00P1500!\n^";
        // The caret at 5 is in the line that starts at 4; the command and its break take 10
        // positions, so the result is 14.
        QTest::newRow("caret inside line 2") << "AAA\nB^BB\nCCC\n"
                                             << command << "AAA\n#00P1500!\n^BBB\nCCC\n";
        QTest::newRow("caret at line start") << "AAA\n^BBB\n"
                                             << command << "AAA\n#00P1500!\n^BBB\n";
        // The end of a line still belongs to that line, so the command goes in front of AAA and
        // not between AAA and BBB.
        QTest::newRow("caret at line end") << "AAA^\nBBB\n" << command << "#00P1500!\n^AAA\nBBB\n";
        QTest::newRow("caret at the start") << "^AAA\n" << command << "#00P1500!\n^AAA\n";
        // Here the caret is in the empty block behind the last line, and inserting in front of it
        // is the same as appending.
        QTest::newRow("caret after the final break appends")
            << "AAA\nBBB\n^" << command << "AAA\nBBB\n#00P1500!\n^";
        // BBB stays the last line and still has no break; only the inserted command gets one.
        QTest::newRow("caret in last line without a break")
            << "AAA\nB^BB" << command << "AAA\n#00P1500!\n^BBB";
        QTest::newRow("caret on a blank line") << "AAA\n^\nBBB\n"
                                               << command << "AAA\n#00P1500!\n^\nBBB\n";
        QTest::newRow("empty command does nothing") << "AAA\nB^BB\n"
                                                    << ""
                                                    << "AAA\nBBB\n";
    }
    void insert() {
        QFETCH(QString, before);
        QFETCH(QString, command);
        QFETCH(QString, after);
        const Marked start = unmark(before);
        const Marked expected = unmark(after);
        QTextDocument doc;
        CommandList list(&doc);
        list.setText(start.text);
        QCOMPARE(list.insert(command, start.caret), expected.caret);
        QCOMPARE(documentText(doc), expected.text);
    }

    void insertsInARowKeepOrder() {
        QTextDocument doc;
        CommandList list(&doc);
        list.setText("AAA\nBBB\nCCC\n");
        int caret = 5; // inside BBB
        // Each returned caret is the start of BBB: 14, then 24, then 34. Passing it on puts the
        // next command directly in front of BBB and so behind the one before; using 5 each time
        // would not follow the line down.
        for (const char *line : {"#01P0501!", "#02P0502!", "#03P0503!"})
            caret = list.insert(QString::fromLatin1(line), caret);
        QCOMPARE(documentText(doc), "AAA\n#01P0501!\n#02P0502!\n#03P0503!\nBBB\nCCC\n");
        QCOMPARE(doc.findBlock(caret).text(), "BBB");
    }

    // Lines start at 0, 4 and 8, so 5 is inside BBB and 10 inside CCC. The lower end of the
    // selection decides, whichever way it was made.
    void insertUsesSelectionStart_data() {
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::newRow("forward selection from line 2 into line 3") << 5 << 10;
        QTest::newRow("backward selection from line 3 into line 2") << 10 << 5;
        // The selection starts exactly where the new line goes in, the case in which the inserted
        // text could end up inside it.
        QTest::newRow("selection of all of line 2") << 4 << 7;
    }
    void insertUsesSelectionStart() {
        QFETCH(int, anchor);
        QFETCH(int, position);
        QTextDocument doc;
        CommandList list(&doc);
        list.setText("AAA\nBBB\nCCC\n");
        QTextCursor caret(&doc);
        caret.setPosition(anchor);
        // KeepAnchor leaves the other end in place, so the rows with 5 and 10 swapped give the
        // same range in opposite directions.
        caret.setPosition(position, QTextCursor::KeepAnchor);
        const QString selectedBefore = caret.selectedText();
        QCOMPARE(list.insert(command, caret), 14);
        QCOMPARE(documentText(doc), "AAA\n#00P1500!\nBBB\nCCC\n");
        // The caller's cursor moves along with the text: it still selects the same characters, and
        // the new command is not among them.
        QCOMPARE(caret.selectedText(), selectedBefore);
    }

    // The list limits the position to the text: -5 acts as 0, and 1000 as the end, position 4.
    void caretOutsideTheTextIsClamped_data() {
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("after");
        QTest::newRow("negative inserts in front") << -5 << "#00P1500!\nAAA\n";
        QTest::newRow("past the end appends") << 1000 << "AAA\n#00P1500!\n";
    }
    void caretOutsideTheTextIsClamped() {
        QFETCH(int, caret);
        QFETCH(QString, after);
        QTextDocument doc;
        CommandList list(&doc);
        list.setText("AAA\n");
        list.insert(command, caret);
        QCOMPARE(documentText(doc), after);
    }

    void editIsOneUndoStep_data() {
        QTest::addColumn<bool>("useInsert");
        QTest::newRow("add") << false;
        QTest::newRow("insert") << true;
    }
    void editIsOneUndoStep() {
        QFETCH(bool, useInsert);
        QTextDocument doc;
        CommandList list(&doc);
        // The last line has no break on purpose, so add has to put in a break as well as the
        // command, and both must fall into the same undo step.
        list.setText("AAA\nBBB");
        // setText must leave no history, or an undo could go back past the loaded list.
        QVERIFY(!doc.isUndoAvailable());
        if (useInsert)
            list.insert(command, 5);
        else
            list.add(command);
        doc.undo();
        QCOMPARE(documentText(doc), "AAA\nBBB");
        // Nothing left to undo shows that the edit was exactly one step and not several that
        // happen to end in the same text.
        QVERIFY(!doc.isUndoAvailable());
        doc.redo();
        QCOMPARE(list.lineCount(), 3);
    }

    // The list's editor is read-only unless editing is allowed; the program's edits still apply
    // and the runner's highlight selects exactly the line in the editor.
    void readOnlyEditor() {
        QPlainTextEdit editor;
        editor.setReadOnly(true);
        // The list works on the document and not on the widget, whose read-only state stops only
        // the user's input.
        CommandList list(editor.document());
        list.setText("#01P0501!\r\n#02P0502!\r\n");
        QTextCursor caret = editor.textCursor();
        caret.setPosition(12);
        editor.setTextCursor(caret);
        // Moves the editor's own caret back to the start, so the insert below can only go by the
        // 12 it is given.
        editor.setTextCursor(QTextCursor(editor.document()));
        int position = list.insert("#00P1500!", 12);
        // Position 12 is in the line starting at 10, and the inserted command with its break takes
        // 10 more.
        QCOMPARE(position, 20);
        position = list.add("#03P0503!");
        QCOMPARE(list.text(), "#01P0501!\r\n#00P1500!\r\n#02P0502!\r\n#03P0503!\r\n");
        QCOMPARE(position, editor.document()->characterCount() - 1);
        // Index 2 is now the line that was at 1 before the insert, so the selection has to come
        // from the present text.
        editor.setTextCursor(list.lineSelection(2));
        QCOMPARE(editor.textCursor().selectedText(), "#02P0502!");
    }
};

// QPlainTextEdit is a widget and needs a QApplication, so this cannot be the main without a GUI
// that the channel settings test uses.
QTEST_MAIN(TestCommandList)
#include "test_command_list.moc"
