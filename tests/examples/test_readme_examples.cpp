// The README's orvn16-play examples, taken from the README itself and run line by line as a
// user runs them from the top of a clone, against the virtual board they start.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The first shell block after the heading, line by line.
QStringList shellBlockAfter(const QString &readme, const QString &heading) {
    const qsizetype section = readme.indexOf(heading);
    if (section < 0)
        return {};
    const qsizetype begin = readme.indexOf(QStringLiteral("```sh\n"), section);
    // The 6 is the length of the opening fence with its newline, so the search for the closing
    // fence starts at the block's first character. A missing opening fence makes begin -1, which
    // is harmless here and caught by the check below.
    const qsizetype end = readme.indexOf(QStringLiteral("\n```"), begin + 6);
    if (begin < 0 || end < 0)
        return {};
    return readme.mid(begin + 6, end - begin - 6).split(u'\n', Qt::SkipEmptyParts);
}

// The command without its trailing comment (a blank, "#", a blank).
QString withoutComment(const QString &line) {
    // The blank after "#" is required, so a frame such as #00P1500! in a command stays and only "
    // # some words" is cut.
    static const QRegularExpression comment(QStringLiteral("\\s+# .*$"));
    return QString(line).remove(comment).trimmed();
}

// The value must follow the option after exactly one blank and ends at the next one: "--log
// board.log" gives "board.log". Without a match the result is empty.
QString optionValue(const QString &command, const QString &option) {
    const QRegularExpression value(QRegularExpression::escape(option) + QStringLiteral(" (\\S+)"));
    return value.match(command).captured(1);
}

// The frames a sequence file sends, one text each as the board logs them.
QStringList framesOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Matches keep the file's order and its repeats, since the result is compared with the board's
    // log entry by entry.
    static const QRegularExpression frame(QStringLiteral("#\\d\\dP\\d{4}!"));
    QStringList frames;
    auto it = frame.globalMatch(QString::fromLatin1(file.readAll()));
    while (it.hasNext())
        frames << it.next().captured();
    return frames;
}

} // namespace

class TestReadmeExamples : public QObject {
    Q_OBJECT
private slots:
    void playerExamplesRunAsWritten();

private:
    QStringList boardLog() const;
    QStringList framesSinceLast();
    bool waitForFrames(qsizetype count);

    QString m_logPath;
    // Counts raw log lines already consumed, probes included, because it indexes the unfiltered
    // log.
    qsizetype m_seen = 0;
};

// Reads the whole log afresh on each call. While the file does not exist yet the result is empty,
// so callers can poll early.
QStringList TestReadmeExamples::boardLog() const {
    QFile log(m_logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// What the board received since the last call, without the probes of the scans.
QStringList TestReadmeExamples::framesSinceLast() {
    // One snapshot serves both the result and the new position, so a line logged meanwhile is left
    // for the next call. With m_seen at 2 and five lines, one of them a probe, this returns two
    // frames and moves m_seen to 5.
    const QStringList all = boardLog();
    QStringList frames = all.mid(m_seen);
    m_seen = all.size();
    frames.removeAll(QStringLiteral("#?!"));
    return frames;
}

// Polls without moving m_seen, so a following framesSinceLast() still returns the frames waited
// for.
bool TestReadmeExamples::waitForFrames(qsizetype count) {
    return QTest::qWaitFor(
        [&] {
            QStringList fresh = boardLog().mid(m_seen);
            fresh.removeAll(QStringLiteral("#?!"));
            return fresh.size() >= count;
        },
        10000);
}

void TestReadmeExamples::playerExamplesRunAsWritten() {
    QFile readmeFile(QStringLiteral(ORVN_SOURCE_DIR "/README.md"));
    QVERIFY(readmeFile.open(QIODevice::ReadOnly));
    const QStringList block =
        shellBlockAfter(QString::fromUtf8(readmeFile.readAll()),
                        QStringLiteral("## Playing without a window: `orvn16-play`"));
    QVERIFY2(block.size() >= 4, "no shell block in the README's player section");

    // A clone's top as the examples see it: build/bin holds this build's programs.
    QTemporaryDir top;
    QVERIFY(QDir(top.path()).mkdir(QStringLiteral("build")));
    QVERIFY(QFile::link(QStringLiteral(ORVN_BIN_DIR), top.filePath(QStringLiteral("build/bin"))));
    QVERIFY(QFile::link(QStringLiteral(ORVN_SOURCE_DIR "/examples"),
                        top.filePath(QStringLiteral("examples"))));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No saved settings, and no serial device of this machine on the scanned ports.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), top.filePath(QStringLiteral("cfg")));
    // An empty value still defines the variable. This comes before the README's lines run, so an
    // export among them can override it.
    for (int port = 1; port <= 20; ++port)
        environment.insert(QStringLiteral("KXLINK_COM%1").arg(port), QString());

    QProcess board;
    int played = 0;
    for (const QString &line : block) {
        const QString command = withoutComment(line);
        if (command.isEmpty())
            continue;
        if (command.endsWith(u'&')) {
            // The virtual board, in the background until the line that kills it.
            const QString link = top.filePath(optionValue(command, QStringLiteral("--link")));
            m_logPath = top.filePath(optionValue(command, QStringLiteral("--log")));
            board.setWorkingDirectory(top.path());
            board.setProcessEnvironment(environment);
            // With exec the board replaces the shell, so terminate() later signals the board
            // itself.
            board.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("exec ") + command.chopped(1)});
            QVERIFY(board.waitForStarted());
            // Later commands need the link, so none runs before it exists.
            QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(link); }, 10000),
                     qPrintable(command));
            continue;
        }
        // The job number means nothing here, as each line gets its own shell; the board's process
        // stands in for it.
        if (command == QLatin1String("kill %1")) {
            board.terminate();
            QVERIFY(board.waitForFinished(5000));
            QCOMPARE(board.exitCode(), 0);
            continue;
        }
        QProcess shell;
        shell.setWorkingDirectory(top.path());
        shell.setProcessEnvironment(environment);
        if (command.startsWith(QLatin1String("export "))) {
            // The variables as the shell leaves them.
            shell.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), command + QStringLiteral(" && env -0")});
            QVERIFY(shell.waitForFinished(10000));
            QCOMPARE(shell.exitCode(), 0);
            // Refilled from the shell's full environment, which carries the exports over to the
            // later lines' shells. env -0 ends entries with NUL, so values may contain newlines.
            environment.clear();
            for (const QByteArray &pair : shell.readAllStandardOutput().split('\0')) {
                const qsizetype equals = pair.indexOf('=');
                // Splits at the first "=", so A=b=c gives A the value b=c. The empty piece after
                // the last NUL has no "=" and is skipped.
                if (equals > 0)
                    environment.insert(QString::fromLocal8Bit(pair.left(equals)),
                                       QString::fromLocal8Bit(pair.mid(equals + 1)));
            }
            continue;
        }
        QVERIFY2(command.startsWith(QLatin1String("orvn16-play ")), qPrintable(command));
        ++played;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("exec ") + command});
        QVERIFY(shell.waitForStarted());
        const QString file = command.section(u' ', -1);
        const QStringList frames =
            file.endsWith(QLatin1String(".tvk")) ? framesOf(top.filePath(file)) : QStringList();
        if (command.contains(QLatin1String("--loop"))) {
            // Until Ctrl+C: stop it once the file has gone round more than once.
            QVERIFY2(waitForFrames(frames.size() + 1), qPrintable(command));
            ::kill(pid_t(shell.processId()), SIGINT);
            QVERIFY(shell.waitForFinished(10000));
            // After exec no shell is left to translate the signal, so the player itself must exit
            // with 130, which is 128 plus SIGINT's 2.
            QCOMPARE(shell.exitCode(), 130);
            // How many frames follow the first round depends on timing, so only that round is
            // compared.
            QCOMPARE(framesSinceLast().mid(0, frames.size()), frames);
            continue;
        }
        QVERIFY2(shell.waitForFinished(60000), qPrintable(command));
        const QString errors = QString::fromLocal8Bit(shell.readAllStandardError());
        QVERIFY2(shell.exitCode() == 0, qPrintable(command + u'\n' + errors));
        QCOMPARE(errors, QString());
        if (command.contains(QLatin1String("--scan"))) {
            // A scan needs no framesSinceLast() here: the probes it leaves in the log are filtered
            // out by the next call.
            QCOMPARE(shell.readAllStandardOutput(), QByteArray("3\n"));
        } else if (command.contains(QLatin1String("--send"))) {
            const QStringList sent{QStringLiteral("#00P1500!"), QStringLiteral("#01P1500!")};
            // The player may exit before the board has logged its last frame.
            QVERIFY(waitForFrames(sent.size()));
            QCOMPARE(framesSinceLast(), sent);
        } else {
            // Without this, a file with no frames would match an empty log and pass.
            QVERIFY2(!frames.isEmpty(), qPrintable(command));
            QVERIFY2(waitForFrames(frames.size()), qPrintable(command));
            QCOMPARE(framesSinceLast(), frames);
        }
    }
    // Guards against a block whose lines are mostly exports or board control.
    QVERIFY(played >= 4);
    // Holds only if the block's own kill line stopped the board.
    QCOMPARE(board.state(), QProcess::NotRunning);
}

QTEST_GUILESS_MAIN(TestReadmeExamples)
#include "test_readme_examples.moc"
