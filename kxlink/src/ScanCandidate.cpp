// Scan candidates: the decision over a node's facts, and the probing that gathers them.
#include "ScanCandidate.h"

#include <QFile>
#include <QStringList>

#include <cerrno>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#endif
#endif

namespace kxlink {

bool isScanCandidate(const NodeFacts &facts) {
    return skipReason(facts).isEmpty();
}

QString skipReason(const NodeFacts &facts) {
    if (!facts.exists)
        return QStringLiteral("no such device");
    if (!facts.charDevice)
        return QStringLiteral("not a character device");
    if (facts.console)
        return QStringLiteral("the system console");
    if (facts.uart == NodeFacts::Uart::None)
        return QStringLiteral("no UART behind the port");
    // The serial core refuses to open a port without hardware with EIO; ENXIO and ENODEV say
    // the same of a driver that has no device for the node.
    if (facts.openError == EIO || facts.openError == ENXIO || facts.openError == ENODEV)
        return QStringLiteral("no UART behind the port (%1)").arg(qt_error_string(facts.openError));
    return {};
}

#if defined(Q_OS_UNIX)

namespace {

QByteArray readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(256).trimmed();
}

// Virtual terminals (major 4, minors 0-63), /dev/tty and /dev/console (major 5, minors 0, 1),
// and the lines the kernel writes its console to.
bool isConsole(dev_t device) {
    const unsigned major = ::major(device);
    const unsigned minor = ::minor(device);
    if ((major == 4 && minor < 64) || (major == 5 && minor <= 1))
        return true;
    const QByteArray active = readSmallFile(QStringLiteral("/sys/class/tty/console/active"));
    for (const QByteArray &name : active.split(' ')) {
        if (name.isEmpty())
            continue;
        struct stat consoleLine {};
        if (::stat(("/dev/" + name).constData(), &consoleLine) == 0 &&
            S_ISCHR(consoleLine.st_mode) && consoleLine.st_rdev == device)
            return true;
    }
    return false;
}

void askUart(const QString &path, dev_t device, NodeFacts &facts) {
    const QString sysfs =
        QStringLiteral("/sys/dev/char/%1:%2").arg(::major(device)).arg(::minor(device));
    const QByteArray type = readSmallFile(sysfs + QStringLiteral("/type"));
    if (!type.isEmpty()) {
        facts.uart = type == "0" ? NodeFacts::Uart::None : NodeFacts::Uart::Present;
        return;
    }
    // sysfs knows the node and it is no serial-core port: nothing to ask, no need to open.
    if (QFile::exists(sysfs))
        return;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        facts.openError = errno;
        return;
    }
#if defined(Q_OS_LINUX)
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0)
        facts.uart = serial.type == PORT_UNKNOWN ? NodeFacts::Uart::None : NodeFacts::Uart::Present;
#endif
    ::close(fd);
}

} // namespace

NodeFacts inspectNode(const QString &path) {
    NodeFacts facts;
    struct stat node {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &node) != 0)
        return facts;
    facts.exists = true;
    facts.charDevice = S_ISCHR(node.st_mode);
    if (!facts.charDevice)
        return facts;
    facts.console = isConsole(node.st_rdev);
    if (!facts.console)
        askUart(path, node.st_rdev, facts);
    return facts;
}

#else

NodeFacts inspectNode(const QString &path) {
    // Elsewhere a port name is a device of the system's serial class: probe it as asked.
    NodeFacts facts;
    facts.exists = !path.isEmpty();
    facts.charDevice = facts.exists;
    return facts;
}

#endif

} // namespace kxlink
