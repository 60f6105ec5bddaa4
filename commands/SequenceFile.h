// Reading and writing sequence files, and the file dialogs' settings for them.
#pragma once

#include <QString>
#include <QStringList>

class CommandList;

// The file dialogs' filter in "description|patterns|..." form and the save dialog's default
// extension (the dialog completes a name typed without one).
// The first filter shows both extensions, so a file saved under a bare name (which gets the
// default extension) is listed in Open as well as the files named *.tvk.
extern const QString sequenceFileFilter;       // "Tarvik Servo File|*.tvk;*.scf|All Files|*.*"
extern const QString sequenceDefaultExtension; // ".scf"

// A sequence file is the list's lines, each followed by CR LF. Its bytes are kept: a file that
// is loaded and saved again is byte-identical but for its line ends, which become CR LF. Bytes
// that are valid UTF-8 are read as UTF-8; others in a Chinese code page (GB18030 or Big5) that
// gives the same bytes back without its user-defined codes (so Chinese comments show as Chinese
// whatever the program's language), else as Latin-1, so every byte survives. The object
// remembers how the last file was read and writes the same way.
class SequenceFile {
public:
    enum class Encoding { Utf8, Latin1, CodePage };

    // The code page a file read afterwards is shown in when its bytes decode both as GB18030
    // and as Big5: GB18030 for "chs", Big5 for "cht"; for any other language the one in which
    // more of its characters are among the code page's most frequent Han characters, GB18030
    // when even.
    void setLanguage(const QString &languageCode);

    // Reads the whole file and returns its text with its line ends as they are. Only a regular
    // file of at most maxSequenceFileBytes is read, in pieces, never blocking on its type.
    // Throws EFOpenError("Cannot open file <path>"); nothing is remembered then.
    QString read(const QString &path);
    // The text of a file's bytes, read by the caller, remembered as read() does.
    QString decode(const QByteArray &bytes);
    // Writes text as it is (line ends included) to a temporary file beside path and renames it
    // into place, so a failed write leaves an existing file untouched.
    // Throws EFCreateError("Cannot create file <path>").
    void write(const QString &path, const QString &text) const;

    // read() into the list; on failure the list keeps its text. (These two are in the
    // orvn_commands library, the rest in orvn_commands_core.)
    void load(const QString &path, CommandList &list);
    // write() of the list's lines, each with CR LF after it; an empty list gives an empty file.
    void save(const QString &path, const CommandList &list) const;

    // The bytes that write() puts in the file: UTF-8 (with the BOM the last file had), or the
    // 8-bit encoding a file was read in as long as every character fits, else UTF-8. An empty
    // text gives no bytes at all.
    QByteArray encode(const QString &text) const;

    // The bytes that go to the board for a line of the last file read: a line of an 8-bit file
    // goes out as the bytes it was read from, any other as UTF-8.
    QByteArray wireBytes(const QString &line) const;

    Encoding encoding() const { return m_encoding; }
    // The code page of the last file read, when encoding() is CodePage.
    QByteArray codePage() const { return m_fileCodePage; }

private:
    Encoding m_encoding = Encoding::Utf8;
    bool m_byteOrderMark = false;
    QByteArray m_languageCodePage;
    QByteArray m_fileCodePage;
};

// The lines of a sequence file's text as the command list has them: CR LF, LF alone and CR alone
// are all breaks, and the place after a final break is not a line (an empty text has none).
QStringList sequenceLines(const QString &text);
