// Test harness: runs the virtual board kxsim and reads its log.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Points port `port` of the device library at `path` (KXLINK_COM<port>) for this process.
void setPortDevice(int port, const QString &path);
// Hides ports 1 to 20 but `port`, which is pointed at `device`, so no real serial device on the
// machine takes part in a scan.
void mapOnlyPort(int port, const QString &device);

class KxSimProcess {
public:
    explicit KxSimProcess(const QString &program);
    ~KxSimProcess();
    KxSimProcess(const KxSimProcess &) = delete;
    KxSimProcess &operator=(const KxSimProcess &) = delete;

    // Starts kxsim with a log in a private folder, plus `extraArguments`, and
    // waits for the path it prints. False (see errorText()) when it failed. On Linux the board
    // ends (SIGTERM) when the thread that started it does, so an aborted test leaves none.
    bool start(const QStringList &extraArguments = {});
    QString ptyPath() const { return m_ptyPath; }
    QString logPath() const;
    // A path in the private folder, for --link and the like.
    QString scratchPath(const QString &name) const;
    QString errorText() const { return m_error; }

    QStringList logLines() const;
    // Waits until the log has at least `count` lines.
    // Returns as soon as they are there; the limit only ends a wait for lines that never come,
    // so it is generous enough for a loaded machine.
    bool waitForLogLines(int count, int timeoutMs = 20000) const;

    // Sends `signal` and waits for the exit; false when it did not exit in time.
    bool stop(int signal, int timeoutMs = 5000);
    QProcess &process() { return m_process; }

private:
    QString m_program;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_ptyPath;
    QString m_error;
};
