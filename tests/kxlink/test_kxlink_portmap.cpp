// Port numbers to devices: default tables, KXLINK_COM<n> overrides, range.
#include "PortMap.h"

#include <QSet>
#include <QTest>

using kxlink::PortDevice;

class TestKxlinkPortMap : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void unixDefaultTable_data();
    void unixDefaultTable();
    void scanCoversUsbBoards();
    void windowsNames_data();
    void windowsNames();
    void devicePath_data();
    void devicePath();

private:
    QList<QByteArray> m_setVariables;
};

void TestKxlinkPortMap::cleanup() {
    for (const QByteArray &name : std::as_const(m_setVariables))
        qunsetenv(name.constData());
    m_setVariables.clear();
}

void TestKxlinkPortMap::unixDefaultTable_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::newRow("1, first USB adapter") << 1 << "/dev/ttyUSB0";
    QTest::newRow("4") << 4 << "/dev/ttyUSB3";
    QTest::newRow("5, first CDC board") << 5 << "/dev/ttyACM0";
    QTest::newRow("8") << 8 << "/dev/ttyACM3";
    QTest::newRow("9, first built-in port") << 9 << "/dev/ttyS0";
    QTest::newRow("12") << 12 << "/dev/ttyS3";
    QTest::newRow("13") << 13 << "/dev/ttyUSB4";
    QTest::newRow("16") << 16 << "/dev/ttyUSB7";
    QTest::newRow("17") << 17 << "/dev/ttyACM4";
    QTest::newRow("20, last scanned") << 20 << "/dev/ttyACM7";
    QTest::newRow("21, past the table") << 21 << "";
    QTest::newRow("0") << 0 << "";
    QTest::newRow("-1") << -1 << "";
}

void TestKxlinkPortMap::unixDefaultTable() {
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(kxlink::unixDefaultDevice(port), device);
}

void TestKxlinkPortMap::scanCoversUsbBoards() {
    // The program's scan tries ports 1 to 20: every port must be distinct and
    // the first USB serial devices of both kinds must be among them.
    QSet<QString> scanned;
    for (int port = 1; port <= kxlink::defaultTablePorts; ++port)
        scanned.insert(kxlink::unixDefaultDevice(port));
    QCOMPARE(scanned.size(), kxlink::defaultTablePorts);
    for (int index = 0; index < 8; ++index) {
        QVERIFY(scanned.contains(QStringLiteral("/dev/ttyUSB%1").arg(index)));
        QVERIFY(scanned.contains(QStringLiteral("/dev/ttyACM%1").arg(index)));
    }
}

void TestKxlinkPortMap::windowsNames_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::newRow("1") << 1 << "\\\\.\\COM1";
    QTest::newRow("15") << 15 << "\\\\.\\COM15";
    QTest::newRow("255") << 255 << "\\\\.\\COM255";
}

void TestKxlinkPortMap::windowsNames() {
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(kxlink::windowsDevice(port), device);
}

void TestKxlinkPortMap::devicePath_data() {
    QTest::addColumn<int>("port");
    // Environment for the row: "KXLINK_COMn=value" entries.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("status");
    // "<default>" stands for the platform's default device of the port.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("overridden");

    const int found = PortDevice::Found;
    const int none = PortDevice::NoDevice;
    const int outOfRange = PortDevice::OutOfRange;
    const QStringList noEnv;
    QTest::newRow("default, port 1") << 1 << noEnv << found << "<default>" << false;
    QTest::newRow("default, port 20") << 20 << noEnv << found << "<default>" << false;
    QTest::newRow("override") << 3 << QStringList{"KXLINK_COM3=/dev/pts/4"} << found << "/dev/pts/4"
                              << true;
    QTest::newRow("override of another port leaves this one")
        << 3 << QStringList{"KXLINK_COM13=/dev/pts/4"} << found << "<default>" << false;
    QTest::newRow("override with a path with spaces")
        << 9 << QStringList{"KXLINK_COM9=/tmp/my board"} << found << "/tmp/my board" << true;
    QTest::newRow("empty override: no device")
        << 3 << QStringList{"KXLINK_COM3="} << none << "" << true;
    QTest::newRow("override beyond the table")
        << 99 << QStringList{"KXLINK_COM99=/dev/pts/7"} << found << "/dev/pts/7" << true;
    QTest::newRow("override, highest port")
        << 255 << QStringList{"KXLINK_COM255=/dev/pts/7"} << found << "/dev/pts/7" << true;
    QTest::newRow("zero") << 0 << QStringList{"KXLINK_COM0=/dev/pts/7"} << outOfRange << ""
                          << false;
    QTest::newRow("-1, no port item selected")
        << -1 << QStringList{"KXLINK_COM-1=/dev/pts/7"} << outOfRange << "" << false;
    QTest::newRow("256") << 256 << QStringList{"KXLINK_COM256=/dev/pts/7"} << outOfRange << ""
                         << false;
    QTest::newRow("int16 max") << 32767 << noEnv << outOfRange << "" << false;
    QTest::newRow("int16 min") << -32768 << noEnv << outOfRange << "" << false;
#ifndef Q_OS_WIN
    QTest::newRow("past the default table") << 21 << noEnv << none << "" << false;
#endif
}

void TestKxlinkPortMap::devicePath() {
    QFETCH(int, port);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QString, path);
    QFETCH(bool, overridden);

    for (int n : {port, 3, 13}) // no stray overrides from the machine
        if (n >= 0) {
            m_setVariables << kxlink::overrideVariable(n);
            qunsetenv(kxlink::overrideVariable(n).constData());
        }
    for (const QString &entry : environment) {
        const QByteArray name = entry.section(QLatin1Char('='), 0, 0).toLatin1();
        m_setVariables << name;
        qputenv(name.constData(), entry.section(QLatin1Char('='), 1).toLocal8Bit());
    }
    if (path == QLatin1String("<default>")) {
#ifdef Q_OS_WIN
        path = kxlink::windowsDevice(port);
#else
        path = kxlink::unixDefaultDevice(port);
#endif
    }

    const PortDevice device = kxlink::devicePath(port);
    QCOMPARE(int(device.status), status);
    QCOMPARE(device.path, path);
    QCOMPARE(device.overridden, overridden);
}

QTEST_GUILESS_MAIN(TestKxlinkPortMap)
#include "test_kxlink_portmap.moc"
