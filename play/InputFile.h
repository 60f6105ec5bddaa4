// Reading the sequence file: a regular file only, up to a size cap, in pieces so that a stop
// asked for meanwhile ends the read.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace play {

struct InputRead {
    enum class Status { Read, Refused, Interrupted };
    Status status = Status::Refused;
    QByteArray bytes;
    QString reason; // why it was refused: "no such file", "not a regular file", ...
};

// Never blocks on the file's type: a FIFO, a device or a folder is refused without being read
// (a FIFO without a writer would hold the open). `interrupted` is asked between pieces.
InputRead readInputFile(const QString &path, int64_t maxBytes,
                        const std::function<bool()> &interrupted);

} // namespace play
