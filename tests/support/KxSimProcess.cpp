// Test harness: runs the virtual board kxsim and reads its log.
#include "KxSimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

KxSimProcess::KxSimProcess(const QString &program) : m_program(program) {}

// Runs before any member is destroyed, so the board has normally exited before its private folder
// and log are removed. SIGTERM comes first; kill() is used only when stop() runs out of time.
KxSimProcess::~KxSimProcess() {
    if (m_process.state() != QProcess::NotRunning && !stop(SIGTERM)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool KxSimProcess::start(const QStringList &extraArguments) {
#ifdef Q_OS_LINUX
    // A test that aborts or is killed takes its board with it: the system sends the board a
    // SIGTERM (which it ends on cleanly) once the thread that started it is gone, and a parent
    // already gone between fork and here ends it at once.
    const pid_t parent = ::getpid();
    m_process.setChildProcessModifier([parent] {
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
            ::_exit(127);
    });
#endif
    m_process.start(m_program, QStringList{QStringLiteral("--log"), logPath()} + extraArguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(5000);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("kxsim printed no path: ") +
                      QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    m_ptyPath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_ptyPath.isEmpty();
}

QString KxSimProcess::logPath() const {
    return scratchPath(QStringLiteral("board.log"));
}

QString KxSimProcess::scratchPath(const QString &name) const {
    return m_dir.filePath(name);
}

QStringList KxSimProcess::logLines() const {
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    // Only complete lines count; the board writes each line in one go.
    QStringList lines =
        QString::fromLatin1(content.left(content.lastIndexOf('\n') + 1)).split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one empty last entry. "a\nb\nc" is cut to "a\nb\n",
    // splits into "a", "b" and "", and leaves two lines. Without any newline the cut leaves
    // nothing, the split gives a single "", and the list ends up empty.
    lines.removeLast();
    return lines;
}

void setPortDevice(int port, const QString &path) {
    qputenv(QByteArray("KXLINK_COM") + QByteArray::number(port), path.toLocal8Bit());
}

// A `port` outside 1 to 20 matches no pass of the loop, so all twenty are hidden.
void mapOnlyPort(int port, const QString &device) {
    for (int n = 1; n <= 20; ++n)
        setPortDevice(n, n == port ? device : QString());
}

bool KxSimProcess::waitForLogLines(int count, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    // The log is read again from the start on each pass, and before the deadline is checked, so
    // even a limit of 0 looks once.
    while (logLines().size() < count) {
        if (deadline.hasExpired())
            return false;
        // The link library writes its queue out from the event loop: keep it running.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

bool KxSimProcess::stop(int signal, int timeoutMs) {
    // Without this check processId() would be 0 for a process that has ended, and kill(0, ...)
    // signals the caller's whole process group, the tests included.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(m_process.processId()), signal);
    return m_process.waitForFinished(timeoutMs);
}
