// Runs the board with its view: the view plug-in on this thread, the pty loop on another.
#pragma once

#include "SimOptions.h"
#include "Simulator.h"
#include "ViewSession.h"

#include <string>

namespace kxsim {

class ViewHost {
public:
    // Loads the plug-in; returns an error message, empty on success. Done before the pty
    // opens, so a missing display or plug-in fails at once.
    std::string load();
    // Runs `simulator` until a byte arrives on `stopFd`, with the view open meanwhile.
    int run(Simulator &simulator, int stopFd, const SimOptions &options, const std::string &link);

private:
    ViewEntry *m_entry = nullptr;
};

} // namespace kxsim
