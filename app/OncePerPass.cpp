// Folding requests made within one pass of the event loop.
#include "OncePerPass.h"

#include <QMetaObject>

void OncePerPass::request() {
    if (m_ranThisPass) {
        m_pending = true;
        return;
    }
    m_ranThisPass = true;
    // A posted call runs once the loop has handled what was already waiting: the next pass.
    QMetaObject::invokeMethod(
        m_context, [this] { nextPass(); }, Qt::QueuedConnection);
    m_work();
}

void OncePerPass::nextPass() {
    m_ranThisPass = false;
    if (!m_pending)
        return;
    m_pending = false;
    request();
}
