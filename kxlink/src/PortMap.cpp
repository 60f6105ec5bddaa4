// Port numbers to device paths.
#include "PortMap.h"

#include <QDir>
#include <QtGlobal>

namespace kxlink {

namespace {

// A port number becomes a path in devicePath(): the range check comes first, then the environment
// override, then the platform's default. The result's status tells an unusable number from a port
// without a device.
struct TableBlock {
    int firstPort;
    const char *prefix;
    int firstIndex;
};

// Four ports per block; USB adapters and CDC boards come first so that COM1
// and COM5 in the program's port chooser reach the usual first board.
constexpr TableBlock table[] = {
    {1, "/dev/ttyUSB", 0},  {5, "/dev/ttyACM", 0},  {9, "/dev/ttyS", 0},
    {13, "/dev/ttyUSB", 4}, {17, "/dev/ttyACM", 4},
};
// Must equal the spacing of the firstPort values; five blocks of four give the 20 of
// defaultTablePorts.
constexpr int blockSize = 4;

} // namespace

QByteArray overrideVariable(int port) {
    return QByteArray("KXLINK_COM") + QByteArray::number(port);
}

QString windowsDevice(int port) {
    return QStringLiteral("\\\\.\\COM") + QString::number(port);
}

QString unixDefaultDevice(int port) {
    for (const TableBlock &block : table) {
        // Port 18 falls in the block starting at 17, so 4 + 18 - 17 gives /dev/ttyACM5; port 21
        // matches no block.
        if (port >= block.firstPort && port < block.firstPort + blockSize)
            return QLatin1String(block.prefix) +
                   QString::number(block.firstIndex + port - block.firstPort);
    }
    return {};
}

QString absoluteDevicePath(const QString &path) {
#ifdef Q_OS_WIN
    return path;
#else
    // An empty path stays empty: resolved against the current folder it would name that folder,
    // and devicePath() would report Found.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
#endif
}

PortDevice devicePath(int port) {
    PortDevice device;
    if (port < minPort || port > maxPort) {
        device.status = PortDevice::OutOfRange;
        return device;
    }
    const QByteArray name = overrideVariable(port);
    // Tests for set, not for non-empty: an empty override hides the default and ends as NoDevice
    // with overridden true.
    if (qEnvironmentVariableIsSet(name.constData())) {
        device.overridden = true;
        device.path = absoluteDevicePath(qEnvironmentVariable(name.constData()));
    } else {
#ifdef Q_OS_WIN
        device.path = windowsDevice(port);
#else
        device.path = unixDefaultDevice(port);
#endif
    }
    device.status = device.path.isEmpty() ? PortDevice::NoDevice : PortDevice::Found;
    return device;
}

} // namespace kxlink
