// Looking for the board on ports 1 to 20.
#include "BoardScan.h"

#include "kxlink.h"

#include <QThread>

namespace play {

QList<int> scanForBoards(ScanEnd end, const std::function<bool()> &interrupted) {
    QList<int> found;
    for (int port = firstScanPort; port <= lastScanPort; ++port) {
        if (interrupted())
            break;
        if (kx_init(static_cast<int16_t>(port), boardBaud) != KX_OK)
            continue;
        // The same short settling pause as the window's scan before the probe.
        QThread::msleep(1);
        // Only the low byte counts, as in the window.
        if ((kx_detect_device() & 0xFF) == KX_DETECTED) {
            found << port;
            if (end == ScanEnd::KeepFirst)
                return found;
        }
        kx_exit();
    }
    return found;
}

} // namespace play
