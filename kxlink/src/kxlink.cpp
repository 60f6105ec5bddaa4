// The C functions of the library, each a thin call into the shared link. No C++ exception
// crosses this boundary: one that escapes becomes KX_ERR_IO with its reason.
#include "kxlink.h"

#include "SerialLink.h"

#include <exception>

using kxlink::sharedLink;

namespace {

// Runs one call into the link and turns an exception into a return code. Being noexcept, it would
// end the process if anything got past its handlers.
template <class Call> int32_t guarded(const char *function, Call call) noexcept {
    try {
        return call();
    } catch (const std::exception &error) {
        // Recording the failure can throw as well, in sharedLink() or in escaped(). That second
        // exception is swallowed here and the plain KX_ERR_IO below is returned, without a
        // recorded reason.
        try {
            return sharedLink().escaped(function, error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            return sharedLink().escaped(function, "unknown exception");
        } catch (...) {
        }
    }
    return KX_ERR_IO;
}

template <class Call> const char *guardedText(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        // A literal outlives the call, so the caller can keep the pointer. Nothing is recorded for
        // kx_last_error here.
        return "";
    }
}

} // namespace

int32_t kx_init(int16_t port, int32_t baud) {
    return guarded("kx_init", [&] { return sharedLink().open(port, baud); });
}

int32_t kx_open(const char *path, int32_t baud) {
    return guarded("kx_open", [&] { return sharedLink().openPath(path, baud); });
}

int32_t kx_detect_device(void) {
    return guarded("kx_detect_device", [] { return sharedLink().detect(); });
}

int32_t kx_exec(const char *text) {
    return guarded("kx_exec", [&] { return sharedLink().exec(text); });
}

int32_t kx_queue(const char *text, uint32_t *ticket) {
    return guarded("kx_queue", [&] { return sharedLink().queue(text, ticket); });
}

int32_t kx_queued(uint32_t ticket) {
    return guarded("kx_queued", [&] { return sharedLink().queued(ticket); });
}

const char *kx_port_path(int16_t port) {
    return guardedText([&] { return sharedLink().portPath(port); });
}

int32_t kx_scan_candidate(int16_t port) {
    // A failure to look is no reason to probe.
    const int32_t result =
        guarded("kx_scan_candidate", [&] { return sharedLink().scanCandidate(port); });
    return result == 1 ? 1 : 0;
}

int32_t kx_stalled_ms(void) {
    const int32_t result = guarded("kx_stalled_ms", [] { return sharedLink().stalledMs(); });
    // Zero or below comes back as 0, so a failed query looks the same to the caller as a link that
    // is not stalled.
    return result > 0 ? result : 0;
}

int32_t kx_pending(void) {
    // Unlike kx_stalled_ms and kx_drop, this hands on the result unfiltered, KX_ERR_IO from an
    // exception included.
    return guarded("kx_pending", [] { return sharedLink().pending(); });
}

int32_t kx_drop(void) {
    const int32_t result = guarded("kx_drop", [] { return sharedLink().drop(); });
    // Clamped like kx_stalled_ms: only a positive result reaches the caller.
    return result > 0 ? result : 0;
}

int32_t kx_exit(void) {
    // The result is dropped on purpose of the signature's contract here: the caller gets KX_OK
    // even when closing reported a failure.
    guarded("kx_exit", [] { return sharedLink().close(); });
    return KX_OK;
}

int32_t kx_set_notify(kx_notify_fn notify, void *context) {
    return guarded("kx_set_notify", [&] { return sharedLink().setNotify(notify, context); });
}

const char *kx_last_error(void) {
    // Uses guardedText, so a failure while reading the error text yields an empty text and does
    // not replace the recorded error.
    return guardedText([] { return sharedLink().lastError(); });
}
