// kxsim: a virtual ORVN-16 servo board on a pseudo-terminal.
#include "Pty.h"
#include "SimOptions.h"
#include "Simulator.h"
#include "ViewHost.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Parses the options, sets up signals, view, pty, log and link in that order, prints the pty's
// path and then runs the board until a stop signal. stopPipe joins the two sides: the signal
// handler writes a byte to its write end, and the simulator's loop, on this thread or beside the
// view on another, ends when that byte arrives at the read end. Bad options exit with 2, a failed
// setup step with 1.
int stopPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, and write() is one. Its result can be
// ignored: when the pipe is full, a stop byte is already waiting in it.
void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
}

bool installSignals() {
    if (::pipe(stopPipe) != 0)
        return false;
    // Non-blocking ends keep the handler from hanging on a full pipe.
    for (int fd : stopPipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    // A closed log reader must not kill the board.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    kxsim::SimOptions options;
    const std::string error = kxsim::parseOptions(argc, argv, options);
    if (!error.empty()) {
        std::fprintf(stderr, "kxsim: %s\nTry 'kxsim --help'.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kxsim::helpText().c_str(), stdout);
        return 0;
    }
    if (!installSignals()) {
        std::perror("kxsim: signals");
        return 1;
    }

    kxsim::ViewHost view;
    if (options.view) {
        if (const std::string failure = view.load(); !failure.empty()) {
            std::fprintf(stderr, "kxsim: %s\n", failure.c_str());
            return 1;
        }
    }

    kxsim::Pty pty;
    if (const std::string failure = pty.open(); !failure.empty()) {
        std::fprintf(stderr, "kxsim: %s\n", failure.c_str());
        return 1;
    }
    std::FILE *log = stdout;
    if (!options.logPath.empty()) {
        log = std::fopen(options.logPath.c_str(), "a");
        if (!log) {
            std::fprintf(stderr, "kxsim: cannot open %s: %s\n", options.logPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    kxsim::SymLink link;
    if (!options.linkPath.empty()) {
        if (const std::string failure = link.create(options.linkPath, pty.slavePath());
            !failure.empty()) {
            std::fprintf(stderr, "kxsim: %s\n", failure.c_str());
            return 1;
        }
    }
    std::printf("%s\n", pty.slavePath().c_str());
    // Flushed at once, since stdout may be a pipe or file whose buffer would hold the path back
    // while the board runs.
    std::fflush(stdout);

    kxsim::Simulator simulator(options, pty.master(), log);
    const int status = options.view
                           ? view.run(simulator, stopPipe[0], options,
                                      options.linkPath.empty() ? pty.slavePath() : options.linkPath)
                           : simulator.run(stopPipe[0]);
    if (log != stdout)
        std::fclose(log);
    return status;
}
