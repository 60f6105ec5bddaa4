// Port numbers to devices: default tables, KXLINK_COM<n> overrides, range.
#include "PortMap.h"
#include "ScanCandidate.h"

#include <QDir>
#include <QSet>
#include <QTest>

#include <cerrno>

using kxlink::NodeFacts;
using kxlink::PortDevice;

// Checks how port numbers become device names and which device nodes the scan should try, with
// each slot ending in _data feeding rows to the slot of the same name. The default tables and the
// candidate rules are checked from arguments alone, while devicePath is also checked against
// environment variables. Those variables belong to the whole process, so the test records their
// names in a shared list and cleanup unsets them before the next row runs.
class TestKxlinkPortMap : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name after each data row, also when a failed comparison has
    // left the test function early, so an override cannot leak into the next row.
    void cleanup();
    void unixDefaultTable_data();
    void unixDefaultTable();
    void scanCoversUsbBoards();
    void windowsNames_data();
    void windowsNames();
    void devicePath_data();
    void devicePath();
    void relativePaths_data();
    void relativePaths();
    void scanCandidates_data();
    void scanCandidates();

private:
    // Names of the variables the current row cleared or set. A name may be listed twice, as when
    // the port is 3, which does no harm because unsetting twice changes nothing.
    QList<QByteArray> m_setVariables;
};

void TestKxlinkPortMap::cleanup() {
    for (const QByteArray &name : std::as_const(m_setVariables))
        qunsetenv(name.constData());
    m_setVariables.clear();
}

// The rows pin the first and last port of each block of four: 1 to 4 give ttyUSB0 to ttyUSB3, and
// the USB numbers go on at 13 with ttyUSB4, after the CDC and built-in blocks. An empty device
// means that the port has no default.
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
    // The set drops duplicates, so two ports sharing a device would leave fewer names than ports
    // tried.
    QCOMPARE(scanned.size(), kxlink::defaultTablePorts);
    // Indexes 0 to 7 of both kinds make 16 of the scanned names, which leaves four for the
    // built-in ports.
    for (int index = 0; index < 8; ++index) {
        QVERIFY(scanned.contains(QStringLiteral("/dev/ttyUSB%1").arg(index)));
        QVERIFY(scanned.contains(QStringLiteral("/dev/ttyACM%1").arg(index)));
    }
}

// Escaped, the first literal reads \\.\COM1. Windows needs this device prefix from COM10 upwards,
// and the rows expect it for the low numbers too, so one form serves them all.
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

    // The status column is an int, so the enumerators are converted here and the result is cast
    // the same way before it is compared.
    const int found = PortDevice::Found;
    const int none = PortDevice::NoDevice;
    const int outOfRange = PortDevice::OutOfRange;
    const QStringList noEnv;
    QTest::newRow("default, port 1") << 1 << noEnv << found << "<default>" << false;
    QTest::newRow("default, port 20") << 20 << noEnv << found << "<default>" << false;
    QTest::newRow("override") << 3 << QStringList{"KXLINK_COM3=/dev/pts/4"} << found << "/dev/pts/4"
                              << true;
    // 13 ends in 3, so this row catches a lookup that matches only part of the variable's name.
    QTest::newRow("override of another port leaves this one")
        << 3 << QStringList{"KXLINK_COM13=/dev/pts/4"} << found << "<default>" << false;
    QTest::newRow("relative override: against the current folder")
        << 3 << QStringList{"KXLINK_COM3=board.lnk"} << found << "<cwd>/board.lnk" << true;
    // The path is cleaned as text: "sub" followed by ".." cancels out, although the test creates
    // no such folder.
    QTest::newRow("relative override with ./ and ..")
        << 3 << QStringList{"KXLINK_COM3=./sub/../board.lnk"} << found << "<cwd>/board.lnk" << true;
    QTest::newRow("override with a path with spaces")
        << 9 << QStringList{"KXLINK_COM9=/tmp/my board"} << found << "/tmp/my board" << true;
    // A variable that is set but empty differs from an unset one: it switches the port off instead
    // of falling back to the default, and still counts as an override.
    QTest::newRow("empty override: no device")
        << 3 << QStringList{"KXLINK_COM3="} << none << "" << true;
    // The default table ends at 20, but an override can give any port up to 255 a device.
    QTest::newRow("override beyond the table")
        << 99 << QStringList{"KXLINK_COM99=/dev/pts/7"} << found << "/dev/pts/7" << true;
    QTest::newRow("override, highest port")
        << 255 << QStringList{"KXLINK_COM255=/dev/pts/7"} << found << "/dev/pts/7" << true;
    // Here and for -1 and 256 the variable is set on purpose: the range check must win over it,
    // leaving the path empty and the override flag false.
    QTest::newRow("zero") << 0 << QStringList{"KXLINK_COM0=/dev/pts/7"} << outOfRange << ""
                          << false;
    QTest::newRow("-1, no port item selected")
        << -1 << QStringList{"KXLINK_COM-1=/dev/pts/7"} << outOfRange << "" << false;
    QTest::newRow("256") << 256 << QStringList{"KXLINK_COM256=/dev/pts/7"} << outOfRange << ""
                         << false;
    QTest::newRow("int16 max") << 32767 << noEnv << outOfRange << "" << false;
    QTest::newRow("int16 min") << -32768 << noEnv << outOfRange << "" << false;
#ifndef Q_OS_WIN
    // Port 21 is in range but has no Unix default, so the result is NoDevice and not OutOfRange.
    // Windows names are built from the number, so the row is left out there.
    QTest::newRow("past the default table") << 21 << noEnv << none << "" << false;
#endif
}

void TestKxlinkPortMap::devicePath() {
    QFETCH(int, port);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QString, path);
    QFETCH(bool, overridden);

    // This must come before the row's own entries are set, or it would wipe them. 3 and 13 are
    // cleared for every row because the override rows use them, and a negative port is skipped.
    for (int n : {port, 3, 13}) // no stray overrides from the machine
        if (n >= 0) {
            m_setVariables << kxlink::overrideVariable(n);
            qunsetenv(kxlink::overrideVariable(n).constData());
        }
    for (const QString &entry : environment) {
        // The name is the text before the first "=", and the value is everything after it, so a
        // value may itself contain "=".
        const QByteArray name = entry.section(QLatin1Char('='), 0, 0).toLatin1();
        m_setVariables << name;
        qputenv(name.constData(), entry.section(QLatin1Char('='), 1).toLocal8Bit());
    }
    // The placeholders are resolved here because the current folder and the platform's default are
    // known only at run time.
    path.replace(QLatin1String("<cwd>"), QDir::currentPath());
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

void TestKxlinkPortMap::relativePaths_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("path"); // "<cwd>": the current folder
    // An empty path must not turn into the current folder, because an empty override means that
    // there is no device.
    QTest::newRow("empty stays empty") << ""
                                       << "";
#ifndef Q_OS_WIN
    QTest::newRow("absolute stays") << "/dev/ttyUSB0"
                                    << "/dev/ttyUSB0";
    // A bare name is treated like any other relative path, so "ttyUSB0" does not reach the device
    // of that name unless the current folder is /dev.
    QTest::newRow("bare name: not under /dev/") << "ttyUSB0"
                                                << "<cwd>/ttyUSB0";
    QTest::newRow("dot slash") << "./board.lnk"
                               << "<cwd>/board.lnk";
    QTest::newRow("into a folder") << "links/board"
                                   << "<cwd>/links/board";
#else
    QTest::newRow("Windows names stay") << "\\\\.\\COM3"
                                        << "\\\\.\\COM3";
#endif
}

void TestKxlinkPortMap::relativePaths() {
    QFETCH(QString, given);
    QFETCH(QString, path);
    path.replace(QLatin1String("<cwd>"), QDir::currentPath());
    QCOMPARE(kxlink::absoluteDevicePath(given), path);
}

void TestKxlinkPortMap::scanCandidates_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("charDevice");
    QTest::addColumn<bool>("console");
    QTest::addColumn<int>("uart");
    QTest::addColumn<int>("openError");
    QTest::addColumn<bool>("candidate");

    // NotAsked means that the UART question was not put to the node. It does not count against a
    // device, while None rules it out.
    const int notAsked = int(NodeFacts::Uart::NotAsked);
    const int none = int(NodeFacts::Uart::None);
    const int present = int(NodeFacts::Uart::Present);
    QTest::newRow("absent") << false << false << false << notAsked << 0 << false;
    QTest::newRow("a plain file or folder") << true << false << false << notAsked << 0 << false;
    QTest::newRow("pty or USB adapter") << true << true << false << notAsked << 0 << true;
    QTest::newRow("UART port with a UART") << true << true << false << present << 0 << true;
    QTest::newRow("UART port without a UART (PORT_UNKNOWN)")
        << true << true << false << none << 0 << false;
    // The console flag outweighs a UART that is present, so the scan leaves the console alone.
    QTest::newRow("the console, even with a UART") << true << true << true << present << 0 << false;
    QTest::newRow("a virtual terminal") << true << true << true << notAsked << 0 << false;
    // EIO, ENXIO and ENODEV count as missing hardware and drop the node. The refused and busy rows
    // below keep it, since those errors say that a device is there.
    QTest::newRow("open fails with EIO: no hardware")
        << true << true << false << notAsked << EIO << false;
    QTest::newRow("open fails with ENXIO") << true << true << false << notAsked << ENXIO << false;
    QTest::newRow("open fails with ENODEV") << true << true << false << notAsked << ENODEV << false;
    // The scan's own open then says why: the user learns of the permission.
    QTest::newRow("permission refused: still probed")
        << true << true << false << notAsked << EACCES << true;
    QTest::newRow("busy: still probed") << true << true << false << notAsked << EBUSY << true;
}

void TestKxlinkPortMap::scanCandidates() {
    QFETCH(bool, exists);
    QFETCH(bool, charDevice);
    QFETCH(bool, console);
    QFETCH(int, uart);
    QFETCH(int, openError);
    QFETCH(bool, candidate);
    NodeFacts facts;
    facts.exists = exists;
    facts.charDevice = charDevice;
    facts.console = console;
    // The column carries the enumerator as an int, so it is cast back here.
    facts.uart = NodeFacts::Uart(uart);
    facts.openError = openError;
    QCOMPARE(kxlink::isScanCandidate(facts), candidate);
    // The reason must be empty exactly when the node is a candidate, which keeps the two functions
    // from disagreeing: a skipped node has a reason and a probed one has none.
    QCOMPARE(kxlink::skipReason(facts).isEmpty(), candidate);
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestKxlinkPortMap)
#include "test_kxlink_portmap.moc"
