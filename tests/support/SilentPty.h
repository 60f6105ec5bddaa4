// Test harness: a pseudo-terminal on which nobody answers.
#pragma once

#include <QString>

class SilentPty {
public:
    SilentPty();
    ~SilentPty();
    // The object owns the descriptor; a copy would close the same number a second time. Callers of
    // master() must leave closing to the destructor.
    SilentPty(const SilentPty &) = delete;
    SilentPty &operator=(const SilentPty &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int master() const { return m_master; }

private:
    int m_master = -1;
    QString m_slavePath;
};
