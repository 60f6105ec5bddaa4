// Test harness: a pseudo-terminal on which nobody answers.
#include "SilentPty.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

SilentPty::SilentPty() {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return;
    const char *name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || !(name = ::ptsname(master))) {
        ::close(master);
        return;
    }
    // Set only once every step has worked, so after a failure isValid() stays false and the
    // destructor closes nothing.
    m_master = master;
    m_slavePath = QString::fromLocal8Bit(name);
}

SilentPty::~SilentPty() {
    if (m_master >= 0)
        ::close(m_master);
}
