// The orvn16 program's port scan, for tests and benchmarks of the link library:
// for each port, kx_init; if it returned 0, wait 1 ms and kx_detect_device; if
// its low 8 bits are not 1, kx_exit.
#pragma once

#include "kxlink.h"

#include <QThread>

// Returns the first port whose board answered (left open), or 0.
inline int scanLikeTheProgram(int32_t baud, int16_t firstPort = 1, int16_t lastPort = 20) {
    for (int16_t port = firstPort; port <= lastPort; ++port) {
        if (kx_init(port, baud) != 0)
            continue;
        QThread::msleep(1);
        if ((kx_detect_device() & 0xff) == 1)
            return port;
        kx_exit();
    }
    return 0;
}
