// The one door to the board: opening a port (by number or by device path), scanning ports 1 to
// 20 for a board off the calling thread, sending texts, waiting for them, dropping what waits,
// closing, and noticing a board that has gone away or stopped taking bytes. The window and
// orvn16-play both go through it; nothing else calls the device library.
#pragma once

#include "OpenFailure.h"
#include "WireGovernor.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

class BoardConnection : public QObject {
    Q_OBJECT
public:
    // Names one text handed to the library; 0 when nothing was queued.
    using Ticket = uint32_t;
    // KeepFirst stops at the first board and keeps its port open (the window's AUTO);
    // CloseAll tries every port, closes each and lists all that answered (orvn16-play --scan).
    enum class ScanEnd { KeepFirst, CloseAll };

    static constexpr int firstScanPort = 1;
    static constexpr int lastScanPort = 20;
    // How often an open connection asks the library whether the device is still there.
    static constexpr int deviceCheckIntervalMs = 250;
    // A board that has taken no byte for this long while text waits for it counts as lost.
    static constexpr int defaultStallLimitMs = 3000;

    explicit BoardConnection(QObject *parent = nullptr);
    // A scan still running is stopped and waited for.
    ~BoardConnection() override;

    // Opens port `port` as asked (no candidate check, no probe). Emits connected(port) or
    // openFailed(port) (after disconnected() when a port was open: the library closed it) and
    // returns whether the port opened. Refused (false, no signal, nothing
    // called) while a scan runs.
    bool open(int port, int32_t baud);
    // Opens a device by its path (a relative path against the current folder); otherwise as
    // open(), with port() 0.
    bool openPath(const QString &path, int32_t baud);
    // Starts a scan of ports 1 to 20 on a thread of its own and returns at once: scanStarted()
    // now, scanEnded() when it is over (after connected() when KeepFirst found a board). Ports
    // the library does not count as scan candidates are passed over as if absent. False, with
    // no signal, when a scan already runs.
    bool startScan(int32_t baud, ScanEnd end = ScanEnd::KeepFirst);
    // The same scan on the calling thread, for callers without windows: `interrupted` is asked
    // before each port. Emits the same signals and returns the ports that answered.
    QList<int> scanNow(int32_t baud, ScanEnd end, const std::function<bool()> &interrupted);
    // Asks a running scan to stop before its next port; scanEnded() follows soon.
    void cancelScan();
    // Closes the port (also after a failed open). Refused (false) while a scan runs.
    bool close();

    bool isConnected() const { return m_connected; }
    bool scanning() const { return m_scanning; }
    // The open port's number; 0 when opened by path, never opened, or since a scan began that
    // found no board.
    int port() const { return m_port; }
    // The device of the latest open or of the board found (kept after a close or a loss, so
    // that it can be named).
    QString devicePath() const { return m_path; }
    // Why the latest open failed.
    const OpenFailure &lastFailure() const { return m_failure; }

    // Hands a text to the library (connected or not, as the window always has) and returns its
    // ticket, 0 when nothing was queued. A text holding a NUL byte is refused whole, never cut.
    // During a scan nothing reaches the library: the port open then is the scan's.
    Ticket send(const QByteArray &text);
    // True while any byte of the ticket's text still waits in the library's queue, and once the
    // device is found gone (nothing more should be sent then).
    bool waiting(Ticket ticket);
    // The same two from any thread (the engine's move thread): a device found gone there is
    // reported from this object's thread.
    Ticket sendFromAnyThread(const QByteArray &text);
    static bool waitingFromAnyThread(Ticket ticket);
    // True while the library holds any text at all, and once the device is found gone.
    bool lineWaiting();
    // Drops what waits in the library's queue; returns the number of bytes dropped.
    int drop();

    // What left for the wire (from any thread). The library tells when a text has wholly left
    // its queue; what was dropped never left. Positions count from the latest connection on.
    using SteadyTime = std::chrono::steady_clock::time_point;
    // When the ticket's text left; nullopt while it waits, once dropped, or when it is too old
    // to be remembered (the latest 64 are).
    std::optional<SteadyTime> leftAt(Ticket ticket) const;
    // The position that last left for the channel; nullopt when none has since connecting.
    std::optional<int> leftPosition(int channel) const;

    // The governor every text passes on its way to the library (see WireGovernor): a channel's
    // speed and acceleration (µs/s, µs/s²; 0 for none), and how many positions it cut.
    void setMotion(int channel, int speed, int accel);
    quint64 governorCuts() const;
    // The clock the governor counts by, in µs (a test's own); the steady clock when unset.
    void setClock(std::function<qint64()> microseconds);

    // How long the board may take nothing while text waits before it counts as lost; 0 or less
    // never counts a stall.
    void setStallLimitMs(int ms) { m_stallLimitMs = ms; }
    int stallLimitMs() const { return m_stallLimitMs; }
    // Asks the library whether the device is still there and still taking bytes; no bytes are
    // sent. Runs by itself every deviceCheckIntervalMs while connected.
    void checkDevice();

signals:
    void scanStarted();
    // The scan is over; `answered` lists the ports where a board answered.
    void scanEnded(const QList<int> &answered);
    // port() is 0 for a device opened by path.
    void connected(int port);
    void disconnected();
    // The open connection is about to close (Disconnect, or the board lost): what sends from
    // other threads stops here, before the library winds down.
    void aboutToClose();
    void openFailed(int port);
    // The board went away or stopped taking bytes; the connection is already closed.
    void lost(int port, const QString &reason);
    // send() handed `text` over and the library refused it: the board takes texts more slowly
    // than they come, and what waits already fills seconds of the wire. The text is not sent.
    void textRefused(const QByteArray &text, const QString &reason);
    // Emitted on the library's thread (receivers elsewhere get it queued; a receiver on that
    // thread must not send, drop or close): the ticket's text has wholly left the library's
    // queue.
    void textLeft(BoardConnection::Ticket ticket);
    // Emitted on the library's thread: its queue can take the next text now, which goes out as
    // soon as the wire is free. Never emitted while the queue is idle.
    void readyForText();

private:
    struct ScanOutcome {
        QList<int> answered;
        QString path;
    };
    static ScanOutcome scanPorts(int32_t baud, ScanEnd end, const std::function<bool()> &stop);
    void beginScan(ScanEnd end);
    void finishScan(const ScanOutcome &outcome);
    bool finishOpen(int32_t result, const QString &detail, int port, const QString &path);
    void setConnected(int port);
    void setDisconnected();
    // A library result: KX_ERR_IO while connected means the device is gone.
    bool notice(int32_t result);
    void loseBoard(const QString &reason);
    // Governs `text` and hands it to the library, under the wire lock.
    int32_t queueGoverned(const QByteArray &text, Ticket &ticket);
    static void onLibraryNotice(void *context, int32_t event, uint32_t ticket);
    void sendOwed();
    void listen(bool on);

    QTimer m_deviceCheck;
    bool m_connected = false;
    // Read by sendFromAnyThread() too.
    std::atomic<bool> m_scanning = false;
    int m_port = 0;
    QString m_path;
    OpenFailure m_failure;
    int m_stallLimitMs = defaultStallLimitMs;
    // The scan's thread, what it found and how it ends; the outcome is written by the thread
    // and read once it has finished.
    QThread *m_scanThread = nullptr;
    ScanOutcome m_scanOutcome;
    ScanEnd m_scanEnd = ScanEnd::KeepFirst;
    std::atomic<bool> m_cancelScan = false;
    int32_t m_baud = 9600;

    // The governor and what left: shared by the sending threads and the library's thread.
    // Recursive: a stand-in of the library may tell what left from inside kx_queue().
    mutable std::recursive_mutex m_wireLock;
    // Held by the sending threads around queueGoverned() and by drop() around the library's
    // drop, never on the library's thread (whose notices drop() waits for): a text sent while
    // Stop drops goes after the governor has forgotten what was dropped, so it stays known.
    std::mutex m_sendGate;
    WireGovernor m_governor;
    std::array<std::pair<Ticket, SteadyTime>, 64> m_recentlyLeft{};
    std::size_t m_nextLeft = 0;
    bool m_anyGoverned = false;
    std::function<qint64()> m_clock;
    qint64 nowUs() const;
    bool m_listening = false;
};
