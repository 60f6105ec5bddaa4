// Port numbers to device paths: the default tables and the KXLINK_COM<n> overrides.
#pragma once

#include <QByteArray>
#include <QString>

namespace kxlink {

inline constexpr int minPort = 1;
inline constexpr int maxPort = 255;
// Ports that the Unix default table gives a device.
inline constexpr int defaultTablePorts = 20;

struct PortDevice {
    enum Status { Found, OutOfRange, NoDevice };
    Status status = NoDevice;
    QString path;
    // True when the path (or its absence) comes from the environment.
    bool overridden = false;
};

// "KXLINK_COM<port>".
QByteArray overrideVariable(int port);

// "\\.\COM<port>", the Windows name of a port.
QString windowsDevice(int port);

// The Unix default table; empty when the port has no default device.
QString unixDefaultDevice(int port);

// A device path as given by the user, made absolute against the current folder when relative
// (the serial port class would otherwise look for a bare name under /dev/). Windows device
// names are left as they are.
QString absoluteDevicePath(const QString &path);

// The device of a port on this platform: the override when one is set (a relative one taken
// against the current folder), else the platform's default.
PortDevice devicePath(int port);

} // namespace kxlink
