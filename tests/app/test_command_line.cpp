// The window program's options that print and exit: they work without any display.
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void printsAndExitsWithoutDisplay_data();
    void printsAndExitsWithoutDisplay();
};

void TestCommandLine::printsAndExitsWithoutDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("help") << QStringList{"--help"}
                          << "Usage: orvn16 [--help | --version | "
                             "--language-table]";
    QTest::newRow("version") << QStringList{"--version"} << "orvn16 " ORVN_VERSION;
    QTest::newRow("language table")
        << QStringList{"--language-table"}
        << QFileInfo(QStringLiteral(ORVN16_PATH)).absolutePath() + QStringLiteral("/orvn16.ini");
    // Qt's own option and its value come first; --version must still be found behind them.
    QTest::newRow("after a Qt option")
        << QStringList{"-style", "fusion", "--version"} << "orvn16 " ORVN_VERSION;
}

void TestCommandLine::printsAndExitsWithoutDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test run may itself have a display or a platform plugin chosen through these variables.
    // Left in place, they would hide that the program needs one.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVN16_PATH), arguments);
    // Also fails when the program cannot be started, or hangs for 30 seconds.
    QVERIFY(program.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(errors));
    // Even a mere warning on the error output fails the test.
    QCOMPARE(errors, QString());
    const QStringList lines = QString::fromLocal8Bit(program.readAllStandardOutput()).split(u'\n');
    // Further output is allowed, as the help text may go on after its usage line.
    QCOMPARE(lines.first(), firstLine);
}

// Runs with a core application and no GUI, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
