// Sequence files: line ends on reading, bytes kept on saving, failures that leave things as
// they were, and the dialogs' filter.
#include "SequenceFile.h"

#include "CommandList.h"
#include "DiskFaults.h"
#include "Exception.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// An unopenable file yields a marker instead of empty bytes. Rows that expect an empty output,
// such as the empty file, would otherwise pass when nothing had been written at all.
QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opening with WriteOnly truncates, so each row can reuse a name without leftovers from the row
// before. A check that fails here marks the running test as failed but returns from this helper
// alone, and the caller carries on. The bytes reach the disk when the QFile closes at the end of
// the scope.
void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Reads the list line by line instead of splitting its whole text, because lineCount() has to tell
// no lines from one empty line: an empty file gives 0 and a file holding just a break gives 1.
QStringList linesOf(const CommandList &list) {
    QStringList lines;
    for (int k = 0; k < list.lineCount(); ++k)
        lines << list.lineText(k);
    return lines;
}

} // namespace

// Each data row writes its input bytes to a file, takes them through SequenceFile and a
// CommandList, and compares bytes on the way out. The list works on a QTextDocument, which is
// declared first in each test so that it outlives the list.
class TestSequenceFile : public QObject {
    Q_OBJECT
private:
    // One folder serves all rows, so files of earlier tests stay in it. Tests that check a
    // folder's exact contents use a folder or disk of their own.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // QtTest runs this before the other tests and skips them if it fails, so the later writes can
    // count on the folder being there.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Loading a file and saving it again: the lines as the list shows them and the bytes saved.
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        // Kept apart from the input because saving changes it: every line is written with CR LF,
        // including a last line that had no break.
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("CR LF") << QByteArray("#00P0500!\r\n#01P0600!\r\n")
                               << QStringList{"#00P0500!", "#01P0600!"}
                               << QByteArray("#00P0500!\r\n#01P0600!\r\n");
        QTest::newRow("LF") << QByteArray("A\nB\n") << QStringList{"A", "B"}
                            << QByteArray("A\r\nB\r\n");
        QTest::newRow("CR") << QByteArray("A\rB\r") << QStringList{"A", "B"}
                            << QByteArray("A\r\nB\r\n");
        // LF followed by CR is two breaks, not one, unlike CR LF. That puts the empty line between
        // D and E: six lines in, six CR LF out, the last one added after E.
        QTest::newRow("mixed") << QByteArray("A\r\nB\nC\rD\n\rE")
                               << QStringList{"A", "B", "C", "D", "", "E"}
                               << QByteArray("A\r\nB\r\nC\r\nD\r\n\r\nE\r\n");
        QTest::newRow("blank lines")
            << QByteArray("A\r\n\r\n\r\nB\r\n") << QStringList{"A", "", "", "B"}
            << QByteArray("A\r\n\r\n\r\nB\r\n");
        // Nine bytes in, eleven out: the missing final break is added on saving.
        QTest::newRow("no final break")
            << QByteArray("#00P1500!") << QStringList{"#00P1500!"} << QByteArray("#00P1500!\r\n");
        // This row and the next mark the boundary: zero bytes are zero lines and save as zero
        // bytes, while a lone break is one empty line and saves as CR LF.
        QTest::newRow("empty file") << QByteArray() << QStringList() << QByteArray();
        QTest::newRow("only a break") << QByteArray("\n") << QStringList{""} << QByteArray("\r\n");
        // Lines are not trimmed or forced into the nine-character command form, so leading spaces,
        // a doubled end mark and a trailing tab all survive.
        QTest::newRow("lines of other lengths") << QByteArray("#1P5!\r\n  #015P02500!!\t\r\n")
                                                << QStringList{"#1P5!", "  #015P02500!!\t"}
                                                << QByteArray("#1P5!\r\n  #015P02500!!\t\r\n");
        // The explicit lengths are needed because the literal holds a zero byte, where a
        // constructor without a length would stop after three bytes. Eight bytes make up the line,
        // and CR LF brings them to ten.
        QTest::newRow("control bytes") << QByteArray("A\tB\0C\x0B\x0C\x7F\r\n", 10)
                                       << QStringList{QString::fromLatin1("A\tB\0C\x0B\x0C\x7F", 8)}
                                       << QByteArray("A\tB\0C\x0B\x0C\x7F\r\n", 10);
        // In UTF-8, E9 must be followed by a continuation byte, and FF is never one. FF is no
        // second byte in GB18030 or Big5 either, so the file falls through to Latin-1, one
        // character per byte. C0 80 is an overlong form that UTF-8 forbids.
        QTest::newRow("8-bit bytes, not UTF-8")
            << QByteArray("#00P1500! \xE9\xFF\x80\xA0\r\n\xC0\x80\n")
            << QStringList{QString::fromLatin1("#00P1500! \xE9\xFF\x80\xA0"),
                           QString::fromLatin1("\xC0\x80")}
            << QByteArray("#00P1500! \xE9\xFF\x80\xA0\r\n\xC0\x80\r\n");
        QTest::newRow("UTF-8 line")
            << QByteArray("caf\xC3\xA9 \xE4\xB8\xAD\r\n#00P1500!\n")
            << QStringList{QString::fromUtf8("caf\xC3\xA9 \xE4\xB8\xAD"), "#00P1500!"}
            << QByteArray("caf\xC3\xA9 \xE4\xB8\xAD\r\n#00P1500!\r\n");
        // The mark is left out of the first line but remembered for saving. The literal is split
        // because a hex escape takes as many hex digits as follow, so the A would become part of
        // the last escape.
        QTest::newRow("UTF-8 BOM kept") << QByteArray("\xEF\xBB\xBF"
                                                      "A\r\nB\n")
                                        << QStringList{"A", "B"}
                                        << QByteArray("\xEF\xBB\xBF"
                                                      "A\r\nB\r\n");
        // The FF makes the file invalid as UTF-8, so the first three bytes count as text: they
        // appear as three Latin-1 characters and are not taken off as a mark.
        QTest::newRow("BOM-like bytes in an 8-bit file")
            << QByteArray("\xEF\xBB\xBF\xFF\r\n")
            << QStringList{QString::fromLatin1("\xEF\xBB\xBF\xFF")}
            << QByteArray("\xEF\xBB\xBF\xFF\r\n");
        // The document would make a break of this character; read as 8-bit, its bytes survive.
        QTest::newRow("UTF-8 paragraph separator")
            << QByteArray("A\xE2\x80\xA9"
                          "B\r\n")
            << QStringList{QString::fromLatin1("A\xE2\x80\xA9"
                                               "B")}
            << QByteArray("A\xE2\x80\xA9"
                          "B\r\n");
    }
    void roundTrip() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, saved);
        writeBytes(path("in.tvk"), bytes);
        QTextDocument doc;
        CommandList list(&doc);
        // The same object has to load and save, since it carries the encoding and the byte order
        // mark from one to the other. A new one for the save could not know that the input began
        // with a mark.
        SequenceFile file;
        file.load(path("in.tvk"), list);
        QCOMPARE(linesOf(list), lines);
        // The player without a list reads the same lines.
        QCOMPARE(sequenceLines(SequenceFile().read(path("in.tvk"))), lines);
        file.save(path("out.tvk"), list);
        QCOMPARE(readBytes(path("out.tvk")), saved);
    }

    // A line goes to the board as the bytes it was read from.
    void wireBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("ASCII") << QByteArray("#00P1500!\r\n") << QByteArray("#00P1500!");
        // This row and the last one give the same text, but the wire bytes differ: C3 A9 here and
        // a single E9 there. The text alone cannot tell which to send, so wireBytes() relies on
        // what read() found.
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9\r\n") << QByteArray("caf\xC3\xA9");
        QTest::newRow("UTF-8 with BOM: no BOM on the wire") << QByteArray("\xEF\xBB\xBF"
                                                                          "A\r\n")
                                                            << QByteArray("A");
        QTest::newRow("8-bit") << QByteArray("caf\xE9\r\n") << QByteArray("caf\xE9");
    }
    void wireBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, wire);
        writeBytes(path("wire.tvk"), bytes);
        SequenceFile file;
        const QStringList lines = sequenceLines(file.read(path("wire.tvk")));
        // The final CR LF ends the line and does not start an empty second one.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(file.wireBytes(lines.front()), wire);
    }

    // Lines added after loading: an 8-bit file stays 8-bit while every character fits.
    void savedEncodingAfterEdits_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QByteArray>("saved");
        // E9 is followed by CR, which cannot complete a character in UTF-8, GB18030 or Big5, so
        // these files are read as Latin-1.
        QTest::newRow("8-bit file, command added")
            << QByteArray("\xE9\r\n") << "#00P1500!" << QByteArray("\xE9\r\n#00P1500!\r\n");
        // U+00FC is below 0x100, so it still fits in one Latin-1 byte, FC.
        QTest::newRow("8-bit file, 8-bit character added")
            << QByteArray("\xE9\r\n") << QString(QChar(0xFC)) << QByteArray("\xE9\r\n\xFC\r\n");
        // U+4E2D has no Latin-1 byte. The file cannot mix encodings, so the line already there is
        // rewritten too: its E9 becomes C3 A9.
        QTest::newRow("8-bit file, wider character added: UTF-8")
            << QByteArray("\xE9\r\n") << QString(QChar(0x4E2D))
            << QByteArray("\xC3\xA9\r\n\xE4\xB8\xAD\r\n");
        QTest::newRow("UTF-8 file with BOM")
            << QByteArray("\xEF\xBB\xBF\xC3\xA9\r\n") << "#00P1500!"
            << QByteArray("\xEF\xBB\xBF\xC3\xA9\r\n#00P1500!\r\n");
        // The file read sets the encoding, not the smallest one that would hold the text: U+00FC
        // goes out as C3 BC although Latin-1 could hold every character.
        QTest::newRow("UTF-8 file, 8-bit character added stays UTF-8")
            << QByteArray("\xC3\xA9\r\n") << QString(QChar(0xFC))
            << QByteArray("\xC3\xA9\r\n\xC3\xBC\r\n");
    }
    // The added line follows the loaded ones, so the expected bytes are the old line in its
    // possibly new encoding and then the new one, each with CR LF.
    void savedEncodingAfterEdits() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, added);
        QFETCH(QByteArray, saved);
        writeBytes(path("in.tvk"), bytes);
        QTextDocument doc;
        CommandList list(&doc);
        SequenceFile file;
        file.load(path("in.tvk"), list);
        list.add(added);
        file.save(path("out.tvk"), list);
        QCOMPARE(readBytes(path("out.tvk")), saved);
    }

    // A file that is not UTF-8 is shown in a legacy code page its bytes decode in exactly (GB18030
    // or Big5), else as Latin-1; either way it is saved byte for byte and its lines go to the
    // board as the bytes they were read from. When both code pages decode it, the program's
    // language decides; any other language takes the one that gives more common characters.
    void languageCodePage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("encoding");
        // Empty for Latin-1 and UTF-8, where no code page is in use.
        QTest::addColumn<QByteArray>("codePage");
        // The enum values travel through the data table as int, and the test casts file.encoding()
        // the same way before comparing.
        const int codePage = int(SequenceFile::Encoding::CodePage);
        const int latin1 = int(SequenceFile::Encoding::Latin1);
        const int utf8 = int(SequenceFile::Encoding::Utf8);
        const QByteArray gbName("GB18030");
        const QByteArray big5Name("Big5");
        // 中文 in GB18030 and in Big5; each also decodes in the other code page.
        const QByteArray gb("#00P1500! \xD6\xD0\xCE\xC4");
        const QByteArray big5("#00P1500! \xA4\xA4\xA4\xE5");
        const QString chinese = QStringLiteral("#00P1500! 中文");
        // 舵机控制 in GB18030, 伺服馬達 in Big5.
        const QByteArray gbServo("\xB6\xE6\xBB\xFA\xBF\xD8\xD6\xC6");
        // Two second bytes here are plain ASCII values, 41 and 46. In Big5 they belong to the
        // character before them, so code that treated every byte below 80 as a character of its
        // own would break these words.
        const QByteArray big5Servo("\xA6\xF8\xAA\x41\xB0\xA8\xB9\x46");
        QTest::newRow("chs, GB18030") << "chs" << gb << chinese << codePage << gbName;
        QTest::newRow("cht, Big5") << "cht" << big5 << chinese << codePage << big5Name;
        // The bytes A4 A4 A4 E5 are valid in both code pages, so the language wins even though the
        // text comes out as kana. Saving in the same page still gives the original bytes back.
        QTest::newRow("chs, Big5 bytes: the language's GB18030")
            << "chs" << big5 << QStringLiteral("#00P1500! いゅ") << codePage << gbName;
        QTest::newRow("cht, GB18030 bytes: the language's Big5")
            << "cht" << gb << QStringLiteral("#00P1500! 笢恅") << codePage << big5Name;
        // With no preference from the language, the count of common characters decides: these
        // bytes read as 中文 in GB18030 but as the rare 笢恅 in Big5, as the row above shows.
        QTest::newRow("eng, GB18030") << "eng" << gb << chinese << codePage << gbName;
        QTest::newRow("eng, Big5") << "eng" << big5 << chinese << codePage << big5Name;
        QTest::newRow("eng, GB18030 words")
            << "eng" << gbServo << QStringLiteral("舵机控制") << codePage << gbName;
        QTest::newRow("eng, Big5 words")
            << "eng" << big5Servo << QStringLiteral("伺服馬達") << codePage << big5Name;
        QTest::newRow("no language, Big5") << "" << big5 << chinese << codePage << big5Name;
        // A1 A1 is the ideographic space in GB18030, which does not count as a common character,
        // so this row settles which page wins a tie.
        QTest::newRow("eng, nothing common: GB18030")
            << "eng" << QByteArray("\xA1\xA1") << QStringLiteral("\u3000") << codePage << gbName;
        // The second byte of a Big5 character is never 30, so 81 30 81 30 rules Big5 out for the
        // whole file, and the language's preference gives way. In GB18030 the four bytes are the
        // single character U+0080.
        QTest::newRow("cht, four-byte GB18030: not Big5")
            << "cht" << QByteArray("\xD6\xD0\x81\x30\x81\x30") << QStringLiteral("中\u0080")
            << codePage << gbName;
        QTest::newRow("chs, four-byte GB18030") << "chs" << QByteArray("\x81\x30\x81\x30")
                                                << QString(QChar(0x80)) << codePage << gbName;
        // The space after E9 is no valid second byte in either code page, which leaves Latin-1.
        QTest::newRow("eng, accented Latin-1")
            << "eng" << QByteArray("caf\xE9 ") << QString::fromLatin1("caf\xE9 ") << latin1
            << QByteArray();
        // The language's own page is passed over when it has only a user-defined code for the
        // bytes, as long as the other page has a real character for them.
        QTest::newRow("chs, a user-defined code of GB18030: Big5")
            << "chs" << QByteArray("\xAA\xA1") << QStringLiteral("炕") << codePage << big5Name;
        // 0xFF is a user-defined code in Big5, none in GB18030.
        QTest::newRow("chs, neither: Latin-1")
            << "chs" << QByteArray("A\xFF\xFF") << QString::fromLatin1("A\xFF\xFF") << latin1
            << QByteArray();
        QTest::newRow("cht, cut Big5 character: Latin-1")
            << "cht" << QByteArray("A\xA4") << QString::fromLatin1("A\xA4") << latin1
            << QByteArray();
        // Valid UTF-8 is settled before the language or a code page comes into it, so this row and
        // the next expect the same result.
        QTest::newRow("chs, UTF-8 stays UTF-8")
            << "chs" << QByteArray("\xE4\xB8\xAD") << QStringLiteral("中") << utf8 << QByteArray();
        QTest::newRow("eng, UTF-8 stays UTF-8")
            << "eng" << QByteArray("\xE4\xB8\xAD") << QStringLiteral("中") << utf8 << QByteArray();
        // The lengths differ because they count bytes in different encodings: 中 takes two bytes in
        // GB18030, seven in all, and three in UTF-8, eight in all. Both must be given because of
        // the zero byte.
        QTest::newRow("chs, control bytes")
            << "chs" << QByteArray("A\tB\0C\xD6\xD0", 7) << QString::fromUtf8("A\tB\0C中", 8)
            << codePage << gbName;
    }
    void languageCodePage() {
        QFETCH(QString, language);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        QFETCH(int, encoding);
        QFETCH(QByteArray, codePage);
        writeBytes(path("legacy.tvk"), bytes + "\r\n");
        QTextDocument doc;
        CommandList list(&doc);
        SequenceFile file;
        // The language has to be set before load(), because it can decide how the bytes become the
        // lines that are compared straight afterwards.
        file.setLanguage(language);
        file.load(path("legacy.tvk"), list);
        QCOMPARE(linesOf(list), QStringList{line});
        QCOMPARE(int(file.encoding()), encoding);
        QCOMPARE(file.codePage(), codePage);
        file.save(path("legacy-out.tvk"), list);
        QCOMPARE(readBytes(path("legacy-out.tvk")), bytes + "\r\n");
        // The line goes out without the CR LF that was added to the file, so the wire bytes equal
        // the row's bytes exactly.
        QCOMPARE(file.wireBytes(line), bytes);
    }

    // Lines added to a file read in a code page: kept in it while every character has a code
    // there, else the whole file becomes UTF-8.
    void codePageAfterEdits_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QByteArray>("saved");
        // 文 is written as CE C4, its GB18030 code. As UTF-8 it would have been the three bytes E6
        // 96 87, and the line before it would have changed as well.
        QTest::newRow("GB18030, Chinese added")
            << "chs" << QByteArray("\xD6\xD0\r\n") << QStringLiteral("文")
            << QByteArray("\xD6\xD0\r\n\xCE\xC4\r\n");
        QTest::newRow("Big5, command added")
            << "cht" << QByteArray("\xA4\xA4\r\n") << QStringLiteral("#00P1500!")
            << QByteArray("\xA4\xA4\r\n#00P1500!\r\n");
        // Big5 has no code for U+1F600. The file goes to UTF-8, not to GB18030, which could hold
        // it, and the loaded A4 A4 is rewritten as E4 B8 AD.
        QTest::newRow("Big5, character without a code: UTF-8")
            << "cht" << QByteArray("\xA4\xA4\r\n") << QStringLiteral("😀")
            << QByteArray("\xE4\xB8\xAD\r\n\xF0\x9F\x98\x80\r\n");
    }
    void codePageAfterEdits() {
        QFETCH(QString, language);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, added);
        QFETCH(QByteArray, saved);
        writeBytes(path("in.tvk"), bytes);
        QTextDocument doc;
        CommandList list(&doc);
        SequenceFile file;
        file.setLanguage(language);
        file.load(path("in.tvk"), list);
        list.add(added);
        file.save(path("out.tvk"), list);
        QCOMPARE(readBytes(path("out.tvk")), saved);
    }

    // The mark belongs to a file with lines. Once the list is emptied, the save writes zero bytes,
    // even though the object still comes from a file that began with a mark.
    void emptyListAfterABomFileIsAnEmptyFile() {
        writeBytes(path("in.tvk"), "\xEF\xBB\xBF"
                                   "A\r\n");
        QTextDocument doc;
        CommandList list(&doc);
        SequenceFile file;
        file.load(path("in.tvk"), list);
        list.setText(QString());
        file.save(path("out.tvk"), list);
        QCOMPARE(readBytes(path("out.tvk")), QByteArray());
    }

    void commandsAreElevenBytesEach_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("empty list") << 0;
        QTest::newRow("one command") << 1;
        QTest::newRow("three commands") << 3;
    }
    // A command has nine characters, and CR LF makes eleven bytes, so three commands give 33. The
    // size would be off if a mark, a blank line or any of the 100 old bytes were left in the file.
    void commandsAreElevenBytesEach() {
        QFETCH(int, count);
        QTextDocument doc;
        CommandList list(&doc);
        for (int k = 0; k < count; ++k)
            list.add(QStringLiteral("#%1P1500!").arg(k, 2, 10, QLatin1Char('0')));
        // The target exists and is longer: it is replaced, not partly overwritten.
        writeBytes(path("out.tvk"), QByteArray(100, 'x'));
        // This object has read nothing, so the row also fixes the default: plain commands are
        // written one byte per character, with no mark in front.
        SequenceFile().save(path("out.tvk"), list);
        QCOMPARE(QFileInfo(path("out.tvk")).size(), 11 * count);
        if (count > 0)
            QVERIFY(readBytes(path("out.tvk")).startsWith("#00P1500!\r\n"));
    }

    void unreadableFile_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "missing.tvk";
        QTest::newRow("a folder") << "folder";
        // plain.txt is a regular file, so no path can lead through it.
        QTest::newRow("under a regular file") << "plain.txt/seq.tvk";
    }
    // First loads a Latin-1 file and edits the list, then lets a second load fail. Neither the
    // lines nor the encoding remembered from the first file may change.
    void unreadableFile() {
        QFETCH(QString, name);
        QDir(m_dir.path()).mkpath("folder");
        writeBytes(path("plain.txt"), "plain");
        writeBytes(path("latin.tvk"), "\xE9\r\n");
        QTextDocument doc;
        CommandList list(&doc);
        SequenceFile file;
        file.load(path("latin.tvk"), list);
        // The added line makes the list differ from the file it came from, so clearing the list or
        // loading the old file again would show in the comparison.
        list.add("#00P1500!");
        const QString before = list.text();
        try {
            file.load(path(name), list);
            QFAIL("no error raised");
        } catch (const EFOpenError &e) {
            QCOMPARE(e.Message(), "Cannot open file " + QDir::toNativeSeparators(path(name)));
        }
        QCOMPARE(list.text(), before);
        // What was learnt from the last file read still counts.
        file.save(path("out.tvk"), list);
        // The single byte E9 shows that Latin-1 is still remembered. Had the failed load reset the
        // encoding to UTF-8, C3 A9 would stand here.
        QCOMPARE(readBytes(path("out.tvk")), QByteArray("\xE9\r\n#00P1500!\r\n"));
    }

    void unwritableTarget_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("under a regular file") << "plain.txt/seq.tvk";
        // Saving does not create folders that are missing from the path.
        QTest::newRow("in a missing folder") << "missing/seq.tvk";
        QTest::newRow("an existing folder") << "folder";
    }
    void unwritableTarget() {
        QFETCH(QString, name);
        QDir(m_dir.path()).mkpath("folder");
        writeBytes(path("plain.txt"), "plain");
        QTextDocument doc;
        CommandList list(&doc);
        list.add("#00P1500!");
        try {
            SequenceFile().save(path(name), list);
            QFAIL("no error raised");
        } catch (const EFCreateError &e) {
            QCOMPARE(e.Message(), "Cannot create file " + QDir::toNativeSeparators(path(name)));
        }
        // The failed save must not harm what stood in its way: the regular file keeps its bytes,
        // and the folder is not replaced by a file.
        QCOMPARE(readBytes(path("plain.txt")), QByteArray("plain"));
        QVERIFY(QFileInfo(path("folder")).isDir());
    }

    // A write that fails part-way (here: at the file size limit, which binds root too) leaves
    // the old file as it was, where writing in place would have left it cut short. Small files
    // fail when the write buffer is flushed, large ones while they are written.
    void failedWriteKeepsTheOldFile_data() {
        QTest::addColumn<int>("commands");
        // 1000 commands come to 11000 bytes and 10000 to 110000, both well over the 4096-byte
        // limit set below.
        QTest::newRow("fails on flushing") << 1000;
        QTest::newRow("fails on writing") << 10000;
    }
    void failedWriteKeepsTheOldFile() {
#ifdef Q_OS_UNIX
        QFETCH(int, commands);
        // A folder of its own lets the last check list everything in it, without files from other
        // tests.
        QTemporaryDir dir;
        const QString target = dir.filePath("seq.tvk");
        const QByteArray old("#00P0500!\r\n#01P0600!\r\n");
        writeBytes(target, old);
        QTextDocument doc;
        CommandList list(&doc);
        list.setText(QString("#00P1500!\n").repeated(commands));

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error that the save can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. An unprivileged process may raise it again up to the
        // hard limit, but could not undo a lowered hard limit.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The message is only collected here and checked later. A failed check returns from the
        // test at once, which would leave the limit in force for the tests after it. If the save
        // raises nothing, the message stays empty and the comparison fails.
        QString message;
        try {
            SequenceFile().save(target, list);
        } catch (const EFCreateError &e) {
            message = e.Message();
        }
        // Limit and handler are put back before the checks, since the limit holds for the whole
        // process, including test output written to a file.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(message, "Cannot create file " + target);
        QCOMPARE(readBytes(target), old);
        // Hidden files are listed too, so a partly written temporary file left beside the target
        // would be found under a dot name as well.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"seq.tvk"});
#else
        QSKIP("needs a file size limit");
#endif
    }

    // The same on a full disk (a small tmpfs, where the test may mount one): the save fails with
    // its message whether the disk takes part of the new file or none of it, and the old file
    // stays as it was.
    void fullDiskKeepsTheOldFile_data() {
        QTest::addColumn<int>("pagesLeft");
        QTest::newRow("room for part of the file") << 1;
        QTest::newRow("no room at all") << 0;
    }
    void fullDiskKeepsTheOldFile() {
        QFETCH(int, pagesLeft);
        // The disk is made anew for each row, so the pages taken by one row do not count against
        // the next.
        DiskFaults::SmallDisk disk(32 * DiskFaults::PageSize);
        if (!disk.isMounted())
            QSKIP("no right to mount a tmpfs here; the size limit test covers the failure");
        const QString target = disk.filePath("seq.tvk");
        const QByteArray old = QByteArray("#00P0500!\r\n").repeated(200);
        writeBytes(target, old);
        QTextDocument doc;
        CommandList list(&doc);
        // At least 11000 bytes when saved. This has to exceed the single page left free in the
        // first row, or the save would succeed.
        list.setText(QString("#00P1500!\n").repeated(1000));
        // The disk is filled after the old file is written, which needs space of its own. The old
        // file has to be complete for the later comparison to mean anything.
        QVERIFY(disk.fill(pagesLeft));

        QString message;
        try {
            SequenceFile().save(target, list);
        } catch (const EFCreateError &e) {
            message = e.Message();
        }
        QVERIFY(disk.drain());
        QCOMPARE(message, "Cannot create file " + target);
        QCOMPARE(readBytes(target), old);
        // Nothing but seq.tvk may remain by now, neither a filler file nor a partly written copy
        // of the new one.
        QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"seq.tvk"});
    }
};

// Unlike the guiless tests, this one needs a GUI application object, because QTextDocument is a Qt
// GUI class that works with fonts.
QTEST_MAIN(TestSequenceFile)
#include "test_sequence_file.moc"
