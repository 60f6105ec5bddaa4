// The C functions of the library, each a thin call into the shared link.
#include "kxlink.h"

#include "SerialLink.h"

using kxlink::sharedLink;

int32_t kx_init(int16_t port, int32_t baud) {
    return sharedLink().open(port, baud);
}

int32_t kx_detect_device(void) {
    return sharedLink().detect();
}

int32_t kx_exec(const char *text) {
    return sharedLink().exec(text);
}

int32_t kx_queue(const char *text, uint32_t *ticket) {
    return sharedLink().queue(text, ticket);
}

int32_t kx_queued(uint32_t ticket) {
    return sharedLink().queued(ticket);
}

int32_t kx_open(const char *path, int32_t baud) {
    return sharedLink().openPath(path, baud);
}

const char *kx_port_path(int16_t port) {
    return sharedLink().portPath(port);
}

int32_t kx_scan_candidate(int16_t port) {
    return sharedLink().scanCandidate(port);
}

int32_t kx_stalled_ms(void) {
    return sharedLink().stalledMs();
}

int32_t kx_pending(void) {
    return sharedLink().pending();
}

int32_t kx_drop(void) {
    return sharedLink().drop();
}

int32_t kx_exit(void) {
    return sharedLink().close();
}

const char *kx_last_error(void) {
    return sharedLink().lastError();
}
