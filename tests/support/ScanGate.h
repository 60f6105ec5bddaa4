// Holds the connection's scan thread inside the recording stand-in's kx_init(port) until the
// test releases it, so that a test can act while a scan is known to run.
#pragma once

#include "KxRecorder.h"

#include <QSemaphore>

class ScanGate {
public:
    explicit ScanGate(int port) {
        KxRecorder::setInitHook([this, port](int p) {
            if (p != port)
                return;
            m_entered.release();
            m_proceed.acquire();
        });
    }
    ~ScanGate() {
        m_proceed.release(); // never leave the scan's thread waiting
        KxRecorder::setInitHook({});
    }
    ScanGate(const ScanGate &) = delete;
    ScanGate &operator=(const ScanGate &) = delete;

    // True once the scan's thread waits in kx_init(port).
    bool waitUntilHeld() { return m_entered.tryAcquire(1, 5000); }
    void release() { m_proceed.release(); }

private:
    QSemaphore m_entered;
    QSemaphore m_proceed;
};
