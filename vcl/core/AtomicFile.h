// Writing a whole file so that it is either replaced completely or left exactly as it was.
#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to a temporary file beside path, flushes it, syncs it to the disk and renames it
// over path. Every step is checked: on any failure (a full disk, a file size limit, no right to
// write, a folder in the way) false is returned, the old file stays byte for byte as it was and
// no temporary file is left behind. An existing file keeps its permissions.
// With reason, a failure also says why (the file and the system's words).
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *reason = nullptr);

// A file size limit (ulimit -f) ends a process that writes past it with SIGXFSZ; ignored, the
// write fails with an error that the caller reports. Called once at program start.
void ignoreFileSizeSignal();
