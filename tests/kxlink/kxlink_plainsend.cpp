// Helper for the library's tests: a plain C program's use of the library, with no application
// object and no event loop. Opens port 1, probes, sends its arguments, waits until the queue has
// gone out, closes. Prints "<init> <detect> <pending>" and exits 0.
#include "kxlink.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv) {
    const int32_t opened = kx_init(1, 9600);
    const int32_t detected = opened == KX_OK ? kx_detect_device() : opened;
    for (int i = 1; i < argc; ++i)
        kx_exec(argv[i]);
    int32_t pending = kx_pending();
    for (int wait = 0; wait < 2000 && pending > 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pending = kx_pending();
    }
    std::printf("%d %d %d\n", int(opened), int(detected), int(pending));
    kx_exit();
    return 0;
}
