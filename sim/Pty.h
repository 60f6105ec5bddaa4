// The pseudo-terminal of the virtual board and the optional link to it.
#pragma once

#include <string>

namespace kxsim {

class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Opens a raw pseudo-terminal; returns an error message, empty on success.
    std::string open();
    int master() const { return m_master; }
    const std::string &slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    // Held open so that the master never sees a hang-up between clients.
    int m_slave = -1;
    std::string m_slavePath;
};

class SymLink {
public:
    SymLink() = default;
    ~SymLink();
    SymLink(const SymLink &) = delete;
    SymLink &operator=(const SymLink &) = delete;

    // Makes `path` a symbolic link to `target`, replacing an old symbolic
    // link but nothing else; returns an error message, empty on success.
    std::string create(const std::string &path, const std::string &target);
    // Removes the link if it still points at our target.
    void remove();

private:
    std::string m_path;
    std::string m_target;
};

} // namespace kxsim
