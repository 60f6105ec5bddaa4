// Built into every test under ThreadSanitizer only. Qt's image scaling and conversions hand
// slices to its global thread pool, whose threads hand work over inside Qt, out of the
// sanitizer's sight. One pooled thread that never expires leaves no two of them to report.
#include <QCoreApplication>
#include <QThreadPool>

namespace {

void onePooledThread() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(onePooledThread)
