// SIGINT and SIGTERM turned into a Qt signal.
#include "SignalStop.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace play {

namespace {

std::atomic<bool> signalRaised{false};
int pipeFds[2] = {-1, -1};

// Only async-signal-safe calls here: a flag and one byte into the pipe. errno is kept: the
// write fails once the pipe is full, and the interrupted code may be about to read errno.
void onSignal(int) {
    const int savedErrno = errno;
    signalRaised.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void SignalStop::install() {
    if (pipeFds[0] >= 0)
        return;
    if (::pipe(pipeFds) == 0) {
        for (const int fd : pipeFds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls restart: the library's waits are bounded anyway.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A parent may start us with the signals blocked (so that none is lost before the handler
    // is in place); one pending now is delivered here, to the handler.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

SignalStop::SignalStop(QObject *parent) : QObject(parent) {
    install();
    if (pipeFds[0] >= 0) {
        m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SignalStop::onPipeReadable);
    }
}

SignalStop::~SignalStop() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    for (int &fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool SignalStop::raised() {
    return signalRaised.load();
}

void SignalStop::onPipeReadable() {
    char bytes[16];
    while (::read(pipeFds[0], bytes, sizeof bytes) > 0) {
    }
    if (!m_emitted) {
        m_emitted = true;
        emit stopRequested();
    }
}

} // namespace play
