// A pose too wide for the command panel: its start that fits and how many channels it moves.
// The start is searched for, not cut a character at a time (a line of 27,000 characters froze
// the window for 18 s); what is shown must be exactly what the character-at-a-time rule showed.
#include "CommandPanelText.h"

#include "Exception.h"

#include <QFont>
#include <QFontMetrics>
#include <QtTest>

namespace {

// The rule the panel followed before: drop the last character until the rest and the mark fit.
QString cutCharacterByCharacter(const QString &text, const QFontMetrics &metrics, int width,
                                const QString &channelsFormat) {
    const int channels = lineChannelCount(text);
    if (channels < 2 || metrics.horizontalAdvance(text) <= width)
        return text;
    const QString mark = substituteArg(channelsFormat, QString::number(channels));
    QString start = text;
    while (!start.isEmpty() && metrics.horizontalAdvance(start + mark) > width)
        start.chop(1);
    return start + mark;
}

QString pose(int commands, int firstChannel = 0) {
    QString text;
    for (int i = 0; i < commands; ++i)
        text += QStringLiteral("#%1P%2!")
                    .arg((firstChannel + i) % 16, 2, 10, QChar(u'0'))
                    .arg(600 + 37 * i % 1900, 4, 10, QChar(u'0'));
    return text;
}

const QString english = QStringLiteral("…(%s channels)");

} // namespace

class TestCommandPanelText : public QObject {
    Q_OBJECT
private slots:
    void sameAsCharacterByCharacter_data();
    void sameAsCharacterByCharacter();
    void longLineKeepsItsStart();
};

// Every width from nothing to a little more than the whole line, in steps that fall between
// and on characters.
void TestCommandPanelText::sameAsCharacterByCharacter_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("format");
    QTest::newRow("one command") << QStringLiteral("#00P1500!") << 12 << english;
    QTest::newRow("one channel twice") << QStringLiteral("#03P1500!#03P1600!") << 12 << english;
    QTest::newRow("no pose") << QString(120, u'x') << 12 << english;
    QTest::newRow("two channels") << pose(2) << 12 << english;
    QTest::newRow("seven channels, 63 characters") << pose(7) << 12 << english;
    QTest::newRow("sixteen channels") << pose(16) << 12 << english;
    QTest::newRow("sixteen channels, large font") << pose(16) << 23 << english;
    QTest::newRow("timed") << pose(16) + QStringLiteral("T800") << 12 << english;
    QTest::newRow("with a note") << pose(5) + QStringLiteral("  (clamped to 2000 on channel 3)")
                                 << 12 << english;
    QTest::newRow("Chinese mark") << pose(12, 4) << 12 << QStringLiteral("…(%s 个通道)");
    QTest::newRow("Chinese note, a character outside the BMP")
        << pose(3) + QStringLiteral("  (已限制 😀)") << 12 << english;
    QTest::newRow("29 commands, over 256 characters") << pose(29) << 12 << english;
}

void TestCommandPanelText::sameAsCharacterByCharacter() {
    QFETCH(QString, line);
    QFETCH(int, pixelSize);
    QFETCH(QString, format);
    QFont font;
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    const int whole = metrics.horizontalAdvance(line);
    for (int width = 0; width <= whole + 8; width += 3) {
        const QString expected = cutCharacterByCharacter(line, metrics, width, format);
        QCOMPARE(fittedCommandText(line, metrics, width, format), expected);
    }
    // On the edge: exactly the width of a start with its mark, and a pixel less.
    const QString mark = substituteArg(format, QString::number(lineChannelCount(line)));
    for (const qsizetype kept : {qsizetype(1), line.size() / 3, line.size() - 1}) {
        const int edge = metrics.horizontalAdvance(line.first(kept) + mark);
        for (const int width : {edge - 1, edge}) {
            const QString expected = cutCharacterByCharacter(line, metrics, width, format);
            QCOMPARE(fittedCommandText(line, metrics, width, format), expected);
        }
    }
}

// A line of hundreds of commands (the old rule takes a while on it; the benchmark has the long
// ones) in panels of several widths.
void TestCommandPanelText::longLineKeepsItsStart() {
    const QString line = pose(200);
    const QFontMetrics metrics{QFont()};
    for (const int width : {0, 50, 378, 1200}) {
        const QString expected = cutCharacterByCharacter(line, metrics, width, english);
        QCOMPARE(fittedCommandText(line, metrics, width, english), expected);
    }
}

QTEST_MAIN(TestCommandPanelText)
#include "test_command_panel_text.moc"
