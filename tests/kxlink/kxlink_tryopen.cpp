// Helper for the library's tests: opens one port with kx_init and prints
// "<result>\n<effective uid>\n<kx_last_error()>\n". Run as another user to
// check file permissions, which root would pass.
#include "kxlink.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kxlink_tryopen PORT BAUD\n");
        return 2;
    }
    const int32_t result = kx_init(int16_t(std::atoi(argv[1])), std::atoi(argv[2]));
    std::printf("%d\n%d\n%s\n", int(result), int(::geteuid()), kx_last_error());
    kx_exit();
    return 0;
}
