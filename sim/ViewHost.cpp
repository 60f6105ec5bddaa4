// The view is a plug-in so that kxsim without --view never loads Qt.
#include "ViewHost.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <thread>
#include <unistd.h>

namespace kxsim {

namespace {

std::string executableFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string folder(path, std::size_t(length));
    return folder.substr(0, folder.rfind('/'));
}

bool hasEnv(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

} // namespace

std::string ViewHost::load() {
    // Without a display Qt would abort the whole process; say so instead.
    if (!hasEnv("DISPLAY") && !hasEnv("WAYLAND_DISPLAY") && !hasEnv("QT_QPA_PLATFORM"))
        return "--view needs a display (DISPLAY or WAYLAND_DISPLAY is not set)";
    const std::string folder = executableFolder();
    // Beside the executable in the build tree; in the library folder once installed.
    std::string error;
    for (const std::string &path : {folder + "/" KXSIM_VIEW_MODULE,
                                    folder + "/" KXSIM_VIEW_INSTALLED "/" KXSIM_VIEW_MODULE}) {
        void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = ::dlerror();
            continue;
        }
        m_entry = reinterpret_cast<ViewEntry *>(::dlsym(module, viewEntryName));
        if (m_entry)
            return {};
        error = path + ": no " + viewEntryName;
        ::dlclose(module);
    }
    return "--view: cannot load the view: " + error;
}

int ViewHost::run(Simulator &simulator, int stopFd, const SimOptions &options,
                  const std::string &link) {
    BoardState state;
    simulator.setListener(&state);
    int status = 0;
    // The pty loop keeps its own thread so that painting never delays reading.
    std::thread board([&] {
        status = simulator.run(stopFd);
        state.finish();
    });
    const ViewSession session{&state, link, options.servoMsPer60, options.besideWidth,
                              options.besideHeight};
    if (m_entry(&session) != 0)
        std::fputs("kxsim: the view could not open; the board goes on without it\n", stderr);
    // A closed window leaves the board running until it is told to stop, as without --view.
    board.join();
    return status;
}

} // namespace kxsim
