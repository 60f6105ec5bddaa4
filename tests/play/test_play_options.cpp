// orvn16-play's command line and the text it shows for a line.
#include "PlayOptions.h"
#include "SignalStop.h"
#include "StatusOutput.h"

#include <QTest>

#include <cerrno>
#include <csignal>

using play::PlayOptions;
using Mode = PlayOptions::Mode;

// Qt Test carries the data columns as meta-types, so both types must be declared before
// addColumn() or QFETCH names them. The macro specialises a template of Qt's and therefore has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// parseArguments() takes raw bytes while the rows are written as QStringList, so this encodes the
// arguments as UTF-8. Order and empty strings are kept, and an empty list stays empty, which the
// "no file" row relies on.
QList<QByteArray> bytes(const QStringList &arguments) {
    QList<QByteArray> list;
    for (const QString &a : arguments)
        list << a.toUtf8();
    return list;
}

} // namespace

// Qt Test runs a slot once per row of the _data slot that shares its name, so a new case is
// normally a new row. Good lines are compared field by field with the parsed options, bad lines
// only by a fragment of the error. The status rows check the printed text, and the last two slots
// need no table.
class TestPlayOptions : public QObject {
    Q_OBJECT

private slots:
    void goodLines_data();
    void goodLines();
    void badLines_data();
    void badLines();
    void statusText_data();
    void statusText();
    void signalHandlerKeepsErrno();
    void exportSketch();
};

// A row spells out the expected value for the eight columns, including the options the line does
// not mention, so an option that leaks into another field is caught too.
void TestPlayOptions::goodLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<std::optional<int>>("port");
    QTest::addColumn<std::optional<int>>("interval");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("loop");

    // Stands for an option that was not given. It must stay distinct from 0, because a port of 0
    // is a real result, as the AUTO row shows.
    const std::optional<int> unset;
    QTest::newRow("file alone") << QStringList{"a.tvk"} << Mode::Play << "a.tvk" << QStringList{}
                                << unset << unset << "" << false;
    // Options may follow the file, and a value may be joined to its option by "=": "--port=12"
    // gives 12, just as "--port 12" would.
    QTest::newRow("options after the file, = form")
        << QStringList{"a.tvk", "--loop", "--interval=20", "--port=12"} << Mode::Play << "a.tvk"
        << QStringList{} << std::optional<int>(12) << std::optional<int>(20) << "" << true;
    // The word is matched without regard to case and stored as 0, not as an unset port, so "auto"
    // and no --port at all can be told apart afterwards.
    QTest::newRow("AUTO in any case")
        << QStringList{"--port", "auto", "a.tvk"} << Mode::Play << "a.tvk" << QStringList{}
        << std::optional<int>(0) << unset << "" << false;
    // 255 is the highest port number accepted; the row for 256 in badLines_data() holds the other
    // side of the limit.
    QTest::newRow("port 255, device")
        << QStringList{"--port", "255", "a"} << Mode::Play << "a" << QStringList{}
        << std::optional<int>(255) << unset << "" << false;
    QTest::newRow("device path") << QStringList{"--device", "/dev/ttyUSB1", "a"} << Mode::Play
                                 << "a" << QStringList{} << unset << unset << "/dev/ttyUSB1"
                                 << false;
    // After "--" nothing is read as an option any more: "--loop" becomes the file name and the
    // loop flag stays false.
    QTest::newRow("-- before a file named like an option")
        << QStringList{"--", "--loop"} << Mode::Play << "--loop" << QStringList{} << unset << unset
        << "" << false;
    // With --send the free arguments are texts, not a file. The port in the middle takes its own
    // value "3" and leaves the order of the texts alone; "-x" counts as a text because it follows
    // "--".
    QTest::newRow("send, texts in order, options among them")
        << QStringList{"--send", "#00P0500!", "--port", "3", "#01P0600!", "--", "-x"} << Mode::Send
        << "" << QStringList{"#00P0500!", "#01P0600!", "-x"} << std::optional<int>(3) << unset << ""
        << false;
    QTest::newRow("scan") << QStringList{"--scan"} << Mode::Scan << "" << QStringList{} << unset
                          << unset << "" << false;
    // Reading stops at --help, so the unknown "--bogus" and the lack of a file raise no error,
    // while the port read before it stays in the result.
    QTest::newRow("--help ends the reading")
        << QStringList{"--port", "2", "--help", "--bogus"} << Mode::Help << "" << QStringList{}
        << std::optional<int>(2) << unset << "" << false;
    QTest::newRow("--version") << QStringList{"--version"} << Mode::Version << "" << QStringList{}
                               << unset << unset << "" << false;
}

void TestPlayOptions::goodLines() {
    QFETCH(QStringList, arguments);
    QFETCH(Mode, mode);
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(std::optional<int>, port);
    QFETCH(std::optional<int>, interval);
    QFETCH(QString, device);
    QFETCH(bool, loop);
    const play::ParseResult result = play::parseArguments(bytes(arguments));
    // Checked first: QCOMPARE leaves the test on failure, so a line that was wrongly refused
    // reports the parser's own message and not a puzzling difference in some field.
    QCOMPARE(result.error, QString());
    const PlayOptions &o = result.options;
    QCOMPARE(o.mode, mode);
    QCOMPARE(o.file, file);
    // The options keep the texts as bytes, so the expected ones go through the same conversion as
    // the arguments.
    QCOMPARE(o.texts, bytes(texts));
    QCOMPARE(o.port, port);
    QCOMPARE(o.interval, interval);
    QCOMPARE(o.device, device);
    QCOMPARE(o.loop, loop);
}

// The second column is only a fragment the message must contain, so the wording around it may
// change without touching the rows.
void TestPlayOptions::badLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("no file") << QStringList{} << "no sequence file";
    QTest::newRow("two files") << QStringList{"a", "b"} << "one sequence file";
    QTest::newRow("unknown option") << QStringList{"--fast", "a"} << "unknown option '--fast'";
    // Options are read in order: --help ends the reading, but what came before counts.
    QTest::newRow("unknown option before --help") << QStringList{"--bogus", "--help"} << "--bogus";
    // The option is the last argument, so there is nothing left to take as its value.
    QTest::newRow("value missing") << QStringList{"a", "--interval"} << "needs a value";
    QTest::newRow("interval 0") << QStringList{"--interval", "0", "a"} << "--interval";
    // Qt's toInt() accepts a leading plus and surrounding blanks, so a parser relying on it alone
    // would let this row and the next one through.
    QTest::newRow("interval with a sign") << QStringList{"--interval", "+5", "a"} << "--interval";
    QTest::newRow("interval with blanks") << QStringList{"--interval", " 5", "a"} << "--interval";
    // 99999999999 does not fit a 32-bit int, whose largest value is 2147483647. It has to be
    // refused, not wrapped or clamped to some interval that happens to be valid.
    QTest::newRow("interval too long")
        << QStringList{"--interval", "99999999999", "a"} << "--interval";
    // "auto" is stored as 0, yet a typed 0 is refused, so the number cannot be used as another
    // spelling of the word.
    QTest::newRow("port 0") << QStringList{"--port", "0", "a"} << "--port";
    QTest::newRow("port 256") << QStringList{"--port", "256", "a"} << "--port";
    QTest::newRow("port COM3") << QStringList{"--port", "COM3", "a"} << "--port";
    // A value is present here but empty, which is a different case from an option with no argument
    // after it.
    QTest::newRow("empty device") << QStringList{"--device=", "a"} << "--device";
    QTest::newRow("port and device")
        << QStringList{"--port", "3", "--device", "/dev/x", "a"} << "exclude";
    QTest::newRow("value for a flag") << QStringList{"--loop=1", "a"} << "takes no value";
    QTest::newRow("send without a text") << QStringList{"--send"} << "at least one text";
    // "x" is a valid text, so the refusal can only come from combining --send with --loop.
    QTest::newRow("send with --loop") << QStringList{"--send", "--loop", "x"} << "--loop";
    QTest::newRow("send and scan") << QStringList{"--send", "x", "--scan"} << "exclude";
    QTest::newRow("scan with a port") << QStringList{"--scan", "--port", "3"} << "--scan";
    QTest::newRow("scan with a file") << QStringList{"--scan", "a"} << "--scan";
    QTest::newRow("export without a folder")
        << QStringList{"a", "--export-sketch"} << "needs a value";
    // The "=" supplies a value, though an empty one, so the message is about the folder and not
    // about a missing value as in the row above.
    QTest::newRow("export to an empty name") << QStringList{"--export-sketch=", "a"} << "folder";
    // "s" is used up as the folder, which leaves no argument to serve as the sequence file.
    QTest::newRow("export without a file") << QStringList{"--export-sketch", "s"} << "no sequence";
    QTest::newRow("export with a port")
        << QStringList{"--export-sketch", "s", "--port", "3", "a"} << "--export-sketch";
    QTest::newRow("export with --home")
        << QStringList{"--export-sketch", "s", "--home", "a"} << "--export-sketch";
    QTest::newRow("export and send")
        << QStringList{"--export-sketch", "s", "--send", "x"} << "--export-sketch";
    QTest::newRow("export and scan") << QStringList{"--export-sketch", "s", "--scan"} << "--scan";
}

void TestPlayOptions::badLines() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const play::ParseResult result = play::parseArguments(bytes(arguments));
    // The real message is printed on failure. A line that was accepted fails as well, since its
    // empty error cannot contain the fragment.
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
}

void TestPlayOptions::statusText_data() {
    QTest::addColumn<int>("loop");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    // Loop 0 means the loop part is left out altogether; the next row shows it placed before the
    // colon.
    QTest::newRow("once") << 0 << "#03P1500!"
                          << "line 3/12: #03P1500!";
    QTest::newRow("looping") << 2 << "#03P1500!"
                             << "line 3/12, loop 2: #03P1500!";
    // A file's line must not move the cursor, clear the screen or retitle the terminal.
    QTest::newRow("escape sequence") << 0 << "\x1b]0;owned\x07\x1b[2J"
                                     << "line 3/12: \\x1b]0;owned\\x07\\x1b[2J";
    // U+009B is two bytes in UTF-8 but one character, so it shows as the single escape \x9b. The
    // backslash is doubled so that a literal "\x1b" in a file cannot be mistaken for an escaped
    // control character. The literal is split before "b" because the compiler would otherwise read
    // that letter as another hex digit of \x9B.
    QTest::newRow("C1 control, DEL, backslash, tab") << 0
                                                     << QString::fromUtf8("a\xC2\x9B"
                                                                          "b\x7F\\\t")
                                                     << "line 3/12: a\\x9bb\\x7f\\\\\\x09";
    // Only control characters and the backslash are rewritten here; printable characters beyond
    // ASCII must come through unchanged.
    QTest::newRow("other characters as they are")
        << 0 << QString::fromUtf8("caf\xC3\xA9 \xE4\xB8\xAD")
        << QString::fromUtf8("line 3/12: caf\xC3\xA9 \xE4\xB8\xAD");
}

void TestPlayOptions::statusText() {
    QFETCH(int, loop);
    QFETCH(QString, text);
    QFETCH(QString, status);
    QCOMPARE(play::StatusOutput::statusText(3, 12, loop, text), status);
}

void TestPlayOptions::signalHandlerKeepsErrno() {
    // A signal may arrive between a failing call and the caller's look at errno. The handler
    // writes a byte into its pipe; once nobody has emptied the pipe for a while, that write
    // fails, and its errno must not leak into the interrupted code.
    play::SignalStop stop;
    // A pipe holds 65536 bytes by default on Linux, so at one byte per signal with no reader the
    // later rounds reach the failing write. A much smaller count would test only writes that
    // succeed.
    for (int i = 0; i < 100000; ++i) {
        // EDOM belongs to mathematical functions, and a pipe write does not report it, so a value
        // left behind by the handler cannot pass for it.
        errno = EDOM;
        ::raise(SIGINT);
        // raise() returns only after the handler has run, so this sees errno just as interrupted
        // code would find it.
        QCOMPARE(errno, EDOM);
    }
    QVERIFY(play::SignalStop::raised());
}

// The sketch's folder, with the options it takes, in either form.
void TestPlayOptions::exportSketch() {
    // The options around the folder are ones an export accepts; badLines_data() lists some that it
    // refuses, such as --port and --home.
    const play::ParseResult result = play::parseArguments(
        bytes({"--loop", "--export-sketch=robot/arm", "--interval", "20", "--strict", "a.tvk"}));
    QCOMPARE(result.error, QString());
    // An export has no mode of its own: the mode stays Play and the folder is what shows that an
    // export was asked for.
    QCOMPARE(result.options.mode, Mode::Play);
    QCOMPARE(result.options.exportFolder, QStringLiteral("robot/arm"));
    QCOMPARE(result.options.file, QStringLiteral("a.tvk"));
    QCOMPARE(result.options.interval, std::optional<int>(20));
    QVERIFY(result.options.loop);
    // In the separate form the folder takes exactly one argument, "s", and "a" is left as the
    // file. Without that file the line would be refused.
    QCOMPARE(play::parseArguments(bytes({"--export-sketch", "s", "a"})).options.exportFolder,
             QStringLiteral("s"));
}

// Parsing and text formatting need no window system, so the test runs without a display. The moc
// output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPlayOptions)
#include "test_play_options.moc"
