// Why a device did not open, with the real device library: a missing device and a device the
// user has no right to, each named with its cause under the message.
#include "SilentPty.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestOpenFailure : public QObject {
    Q_OBJECT
private slots:
    void reasonLines_data();
    void reasonLines();
};

void TestOpenFailure::reasonLines_data() {
    QTest::addColumn<bool>("refused");
    QTest::newRow("missing device") << false;
    QTest::newRow("no right to the device") << true;
}

void TestOpenFailure::reasonLines() {
    QFETCH(bool, refused);
    SilentPty pty;
    QVERIFY(pty.isValid());
    QString path = QStringLiteral("/dev/ttyUSB-orvn-missing-%1").arg(::getpid());
    QStringList arguments;
    QString program = QStringLiteral(OPEN_FAILURE_PROBE);
    QStringList expected{path + QStringLiteral(" does not exist.")};
    if (refused) {
        path = pty.slavePath();
        const QByteArray native = QFile::encodeName(path);
        if (::geteuid() == 0) {
            // Root may open anything: the probe runs as a user without the right.
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("needs setpriv to run as another user");
            QVERIFY(::chmod(native.constData(), 0600) == 0);
            arguments << QStringLiteral("--reuid=nobody") << QStringLiteral("--regid=nogroup")
                      << QStringLiteral("--clear-groups") << program;
            program = QStringLiteral("setpriv");
        } else {
            QVERIFY(::chmod(native.constData(), 0) == 0);
        }
        expected = QStringList{path + QStringLiteral(": permission denied."),
                               QStringLiteral("Join the dialout group (sudo adduser $USER "
                                              "dialout), then log in again.")};
    }
    arguments << path;
    QProcess probe;
    probe.start(program, arguments);
    QVERIFY(probe.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput());
    if (refused && probe.exitCode() == 127)
        QSKIP("the probe cannot run as another user here");
    QCOMPARE(probe.exitCode(), 1);
    QCOMPARE(output.split(u'\n', Qt::SkipEmptyParts), expected);
}

QTEST_GUILESS_MAIN(TestOpenFailure)
#include "test_open_failure.moc"
