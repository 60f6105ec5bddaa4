// Runs a costly piece of work at most once per pass of the event loop: the first request in a
// pass runs it at once, later ones in the same pass are folded into one more run at the start
// of the next pass. A starved thread that finds a pile of changes waiting does the work twice,
// not once a change.
#pragma once

#include <QObject>

#include <functional>

class OncePerPass {
public:
    // `context` owns the posted follow-up: it never runs after the context is gone.
    OncePerPass(QObject *context, std::function<void()> work)
        : m_context(context), m_work(std::move(work)) {}

    void request();
    // True while a folded request waits for the next pass.
    bool pending() const { return m_pending; }

private:
    void nextPass();

    QObject *m_context;
    std::function<void()> m_work;
    bool m_ranThisPass = false;
    bool m_pending = false;
};
