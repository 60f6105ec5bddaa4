// The recording stand-in for the kxlink library.
#include "KxRecorder.h"

#include "kxlink.h"

#include <QHash>

namespace {

struct Recorder {
    QStringList calls;
    QHash<int, int32_t> initResults;
    QHash<int, int32_t> detectResults;
    // Port opened by the last kx_init() that returned 0; 0 when none is open.
    int openPort = 0;
    // What kx_pending() reports while a port is open.
    int32_t pending = 0;
};

Recorder &recorder() {
    static Recorder instance;
    return instance;
}

// What a failing kx_init() returns when no result was scripted.
constexpr int32_t noDevice = KX_ERR_NO_DEVICE;

} // namespace

namespace KxRecorder {

void reset() {
    recorder() = Recorder();
}

QStringList calls() {
    return recorder().calls;
}

void setInitResult(int port, int32_t result) {
    recorder().initResults.insert(port, result);
}

void setDetectResult(int port, int32_t result) {
    recorder().detectResults.insert(port, result);
}

void setPending(int32_t bytes) {
    recorder().pending = bytes;
}

} // namespace KxRecorder

int32_t kx_init(int16_t port, int32_t baud) {
    Recorder &r = recorder();
    r.calls << QStringLiteral("init(%1,%2)").arg(port).arg(baud);
    // Like the real library: whatever was open is closed first.
    const int32_t result = r.initResults.value(port, noDevice);
    r.openPort = result == 0 ? port : 0;
    return result;
}

int32_t kx_detect_device(void) {
    Recorder &r = recorder();
    r.calls << QStringLiteral("detect");
    return r.openPort == 0 ? 0 : r.detectResults.value(r.openPort, 0);
}

int32_t kx_exec(const char *text) {
    recorder().calls << (text ? QStringLiteral("exec(%1)").arg(QString::fromUtf8(text))
                              : QStringLiteral("exec(<null>)"));
    return KX_OK;
}

int32_t kx_pending(void) {
    return recorder().pending;
}

int32_t kx_drop(void) {
    Recorder &r = recorder();
    r.calls << QStringLiteral("drop");
    const int32_t dropped = r.pending;
    r.pending = 0;
    return dropped;
}

int32_t kx_exit(void) {
    Recorder &r = recorder();
    r.calls << QStringLiteral("exit");
    r.openPort = 0;
    return KX_OK;
}

const char *kx_last_error(void) {
    return "";
}
