// The pseudo-terminal of the virtual board and the optional link to it.
#include "Pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kxsim {

namespace {

// Call it straight after the failed call, before anything else can change errno.
std::string systemError(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

// Also cleans up after an open() that failed halfway, which leaves its descriptors in the members;
// -1 marks one that was not opened.
Pty::~Pty() {
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

std::string Pty::open() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return systemError("posix_openpt");
    // The slave side cannot be opened until both calls have succeeded.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return systemError("cannot unlock the pseudo-terminal");
    const char *name = ::ptsname(m_master);
    if (!name)
        return systemError("ptsname");
    // Copied at once, because ptsname() may reuse its buffer on the next call.
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0)
        return systemError("cannot open " + m_slavePath);
    termios settings{};
    // Raw mode turns off echo, line buffering and CR/LF translation, so that frames without a
    // newline come through at once and the board's answers are not echoed back to it as input.
    if (::tcgetattr(m_slave, &settings) != 0)
        return systemError("tcgetattr");
    ::cfmakeraw(&settings);
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0)
        return systemError("tcsetattr");
    // Non-blocking, so that a read with nothing to fetch fails with EAGAIN instead of stalling the
    // main loop. The flags already set are kept.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        return systemError("fcntl");
    return {};
}

SymLink::~SymLink() {
    remove();
}

std::string SymLink::create(const std::string &path, const std::string &target) {
    struct stat info {};
    // lstat() looks at the link itself, so a link whose target is gone is still found and
    // replaced.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode))
            return path + " exists and is not a symbolic link";
        if (::unlink(path.c_str()) != 0)
            return systemError("cannot replace " + path);
    }
    if (::symlink(target.c_str(), path.c_str()) != 0)
        return systemError("cannot create " + path);
    // Stored only after success, so remove() does not touch a path that create() refused.
    m_path = path;
    m_target = target;
    return {};
}

void SymLink::remove() {
    if (m_path.empty())
        return;
    char buffer[4096];
    const ssize_t length = ::readlink(m_path.c_str(), buffer, sizeof buffer - 1);
    // readlink() adds no terminating zero, hence the explicit length. A link that has since been
    // pointed elsewhere, say by another instance, is left alone.
    if (length >= 0 && std::string(buffer, std::size_t(length)) == m_target)
        ::unlink(m_path.c_str());
    m_path.clear();
}

} // namespace kxsim
