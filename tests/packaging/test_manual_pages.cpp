// The manual pages against the programs' own --help, both read when the test runs: every option
// the help prints is in the page's synopsis and has an item under OPTIONS, and every item there
// is an option the program knows. A new option without its manual entry fails here.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

using OptionSet = QSet<QString>;

// Long options and one-letter short ones; "-platform" (Qt's) and "orvn16-play" are neither.
OptionSet optionsIn(const QString &text) {
    static const QRegularExpression option(
        QStringLiteral("(?<![\\w-])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?![\\w-])"));
    OptionSet found;
    auto it = option.globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured(1));
    return found;
}

OptionSet longOnly(const OptionSet &options) {
    OptionSet result;
    for (const QString &option : options) {
        if (option.startsWith(QLatin1String("--")))
            result.insert(option);
    }
    return result;
}

// The page's lines with the escapes that hide an option's text removed: "\-" is a hyphen,
// "\fB" and the like switch fonts.
QStringList manualLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String("\\-"), QLatin1String("-")).remove(font);
    return text.split(u'\n');
}

// The lines of one ".SH" section, without the heading.
QStringList section(const QStringList &lines, const QString &name) {
    QStringList result;
    bool inside = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String(".SH "))) {
            QString heading = line.mid(4).trimmed();
            heading.remove(u'"');
            inside = heading == name;
        } else if (inside) {
            result << line;
        }
    }
    return result;
}

// The options an OPTIONS section describes: those in the tag line after each ".TP".
OptionSet itemOptions(const QStringList &options) {
    OptionSet found;
    for (qsizetype i = 0; i + 1 < options.size(); ++i) {
        if (options.at(i).trimmed() == QLatin1String(".TP"))
            found.unite(optionsIn(options.at(i + 1)));
    }
    return found;
}

QString helpOf(const QString &program) {
    QProcess process;
    process.start(program, {QStringLiteral("--help")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString listed(OptionSet options) {
    QStringList sorted(options.begin(), options.end());
    sorted.sort();
    return sorted.join(QLatin1String(", "));
}

} // namespace

class TestManualPages : public QObject {
    Q_OBJECT
private slots:
    void helpOptionsInSynopsis_data() { manuals(); }
    void helpOptionsInSynopsis();
    void helpOptionsHaveItems_data() { manuals(); }
    void helpOptionsHaveItems();
    void itemsAreKnownOptions_data() { manuals(); }
    void itemsAreKnownOptions();

private:
    void manuals();
    // The help's options and the page's lines of the current row; fails the row if either is
    // missing or holds no option at all.
    bool read(OptionSet &help, QStringList &page);
};

void TestManualPages::manuals() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("manual");
    const QString source = QStringLiteral(ORVN_SOURCE_DIR);
    QTest::newRow("orvn16") << QStringLiteral(ORVN16_PATH)
                            << source + QStringLiteral("/packaging/orvn16.1");
#ifdef ORVN16_PLAY_PATH
    QTest::newRow("orvn16-play") << QStringLiteral(ORVN16_PLAY_PATH)
                                 << source + QStringLiteral("/play/orvn16-play.1");
#endif
}

bool TestManualPages::read(OptionSet &help, QStringList &page) {
    QFETCH(QString, program);
    QFETCH(QString, manual);
    help = optionsIn(helpOf(program));
    page = manualLines(manual);
    if (help.isEmpty()) {
        qWarning("no options in the help of %s", qPrintable(program));
        return false;
    }
    if (section(page, QStringLiteral("OPTIONS")).isEmpty()) {
        qWarning("no OPTIONS in %s", qPrintable(manual));
        return false;
    }
    return true;
}

void TestManualPages::helpOptionsInSynopsis() {
    OptionSet help;
    QStringList page;
    QVERIFY(read(help, page));
    // Short forms are named with their long ones under OPTIONS; the synopsis shows the long.
    const OptionSet missing =
        longOnly(help).subtract(optionsIn(section(page, QStringLiteral("SYNOPSIS")).join(u'\n')));
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("not in the SYNOPSIS: ") + listed(missing)));
}

void TestManualPages::helpOptionsHaveItems() {
    OptionSet help;
    QStringList page;
    QVERIFY(read(help, page));
    const OptionSet missing =
        OptionSet(help).subtract(itemOptions(section(page, QStringLiteral("OPTIONS"))));
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("no item under OPTIONS for: ") + listed(missing)));
}

void TestManualPages::itemsAreKnownOptions() {
    OptionSet help;
    QStringList page;
    QVERIFY(read(help, page));
    const OptionSet unknown = itemOptions(section(page, QStringLiteral("OPTIONS"))).subtract(help);
    QVERIFY2(unknown.isEmpty(),
             qPrintable(QStringLiteral("under OPTIONS but not in --help: ") + listed(unknown)));
}

QTEST_GUILESS_MAIN(TestManualPages)
#include "test_manual_pages.moc"
