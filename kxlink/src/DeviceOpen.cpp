// Opening the device: existence first (no lock file for an absent port), then 8N1 raw.
#include "DeviceOpen.h"

#include "LastError.h"
#include "kxlink.h"

#include <QFileInfo>
#include <QSerialPort>

#if defined(Q_OS_UNIX)
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#endif

namespace kxlink {

namespace {

// Input is only read to look for the probe's answer; anything more is dropped.
constexpr qint64 readBufferLimit = 4096;

int32_t openErrorCode(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return KX_ERR_NOT_FOUND;
    case QSerialPort::PermissionError:
        return KX_ERR_PERMISSION;
    default:
        return KX_ERR_OPEN;
    }
}

// A pseudo-terminal's slave side (Unix98 ptys have majors 136 to 143).
bool isPseudoTerminal(int fd) {
#if defined(Q_OS_LINUX)
    struct stat node {};
    if (fd < 0 || ::fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode))
        return false;
    const unsigned major = ::major(node.st_rdev);
    return major >= 136 && major <= 143;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

} // namespace

int32_t openDevice(const QString &path, int32_t baud, OpenedDevice &opened) {
    opened = OpenedDevice();
    if (baud <= 0)
        return fail(KX_ERR_BAUD, QStringLiteral("baud rate %1 is not valid").arg(baud));
#ifndef Q_OS_WIN
    // Most ports of the default table have no device on a given machine; QSerialPort
    // would first write (and sync) a lock file for each of them, which slows a scan.
    if (!QFileInfo::exists(path))
        return fail(KX_ERR_NOT_FOUND, QStringLiteral("cannot open %1: no such device").arg(path));
#endif
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(path);
    if (!serial->setBaudRate(baud) || !serial->setDataBits(QSerialPort::Data8) ||
        !serial->setParity(QSerialPort::NoParity) || !serial->setStopBits(QSerialPort::OneStop) ||
        !serial->setFlowControl(QSerialPort::NoFlowControl))
        return fail(KX_ERR_BAUD, QStringLiteral("cannot set %1 baud 8N1 on %2: %3")
                                     .arg(baud)
                                     .arg(path, serial->errorString()));
    if (!serial->open(QIODevice::ReadWrite))
        return fail(openErrorCode(serial->error()),
                    QStringLiteral("cannot open %1: %2").arg(path, serial->errorString()));
    serial->setReadBufferSize(readBufferLimit);
    serial->clear(QSerialPort::AllDirections);
    serial->clearError();
    opened.fd = int(serial->handle());
    opened.pty = isPseudoTerminal(opened.fd);
    opened.port = std::move(serial);
    return succeed();
}

bool isQuietError(int serialPortError) {
    return serialPortError == QSerialPort::NoError || serialPortError == QSerialPort::TimeoutError;
}

QString describeError(const QSerialPort &port) {
    switch (port.error()) {
    case QSerialPort::ReadError:
        // A hang-up reads as end of file, and errno then tells nothing.
        return QStringLiteral("the device hung up or cannot be read");
    case QSerialPort::ResourceError:
        return QStringLiteral("the device is gone (%1)").arg(port.errorString());
    default:
        return port.errorString();
    }
}

bool hungUp(int fd) {
#if defined(Q_OS_UNIX)
    pollfd device{fd, 0, 0};
    return fd >= 0 && ::poll(&device, 1, 0) == 1 &&
           (device.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    Q_UNUSED(fd);
    return false;
#endif
}

bool takesBytes(int fd) {
#if defined(Q_OS_UNIX)
    pollfd device{fd, POLLOUT, 0};
    return fd >= 0 && ::poll(&device, 1, 0) == 1 && (device.revents & POLLOUT);
#else
    Q_UNUSED(fd);
    return false;
#endif
}

qint64 systemOutputQueue(int fd) {
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
    int queued = 0;
    if (fd >= 0 && ::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0)
        return queued;
#else
    Q_UNUSED(fd);
#endif
    return 0;
}

} // namespace kxlink
