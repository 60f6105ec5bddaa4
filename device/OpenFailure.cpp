/*
 * Turns the result of a failed port opening into the lines shown to the user. The result code
 * picks a text from the caller's lookup; a code without a text of its own falls back to the
 * library's detail, then to the bare path. The accessDenied field is taken as given:
 * failureReasonLines does not call deviceAccessDenied, so whoever fills the struct must set it.
 */
#include "OpenFailure.h"

#include "kxlink.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// The texts are filled in by plain substitution of "%s"; a table text is never a format.
QString withPath(const QString &text, const QString &path) {
    QString out = text;
    return out.replace(QStringLiteral("%s"), path);
}
} // namespace

QStringList failureReasonLines(const OpenFailure &failure, const TextLookup &text) {
    switch (failure.code) {
    case KX_OK:
        return {};
    case KX_ERR_PORT:
    case KX_ERR_NO_DEVICE:
        return {text(QStringLiteral("$PortNoDevice"),
                     QStringLiteral("No device is set for this port."))};
    case KX_ERR_NOT_FOUND:
        return {withPath(
            text(QStringLiteral("$PortDeviceMissing"), QStringLiteral("%s does not exist.")),
            failure.path)};
    case KX_ERR_PERMISSION:
        // The code alone does not bring up the group advice: without accessDenied the case falls
        // through to the library's own words.
        if (failure.accessDenied)
            return {withPath(text(QStringLiteral("$PortDeviceDenied"),
                                  QStringLiteral("%s: permission denied.")),
                             failure.path),
                    text(QStringLiteral("$PortJoinDialout"),
                         QStringLiteral("Join the dialout group (sudo adduser $USER dialout), then "
                                        "log in again."))};
        break;
    default:
        break;
    }
    // Anything else (another program holds the port, not a serial device, ...) in the
    // library's own words, which name the device.
    if (!failure.detail.isEmpty())
        return {failure.detail};
    return failure.path.isEmpty() ? QStringList{} : QStringList{failure.path};
}

QStringList failureReasonLines(const OpenFailure &failure) {
    return failureReasonLines(failure,
                              [](const QString &, const QString &english) { return english; });
}

bool deviceAccessDenied(const QString &path) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // Existence is tested first, so a missing node does not count as denied. Both rights are asked
    // for together: a node that can be read but not written is denied.
    return !path.isEmpty() && ::access(native.constData(), F_OK) == 0 &&
           ::access(native.constData(), R_OK | W_OK) != 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}
