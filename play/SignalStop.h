// SIGINT and SIGTERM turned into a Qt signal, through a self-pipe watched by the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace play {

class SignalStop : public QObject {
    Q_OBJECT
public:
    // Installs the handlers, at the very start of the program (before the application object):
    // a signal that comes any time after is a stop.
    static void install();

    // Watches for the signals in the event loop (installing the handlers if that has not been
    // done); only one object may exist at a time. A signal that came before it is reported too.
    explicit SignalStop(QObject *parent = nullptr);
    ~SignalStop() override;

    // True once SIGINT or SIGTERM has come; safe to ask outside the event loop (during a scan).
    static bool raised();

signals:
    // Emitted by the event loop after the first SIGINT or SIGTERM.
    void stopRequested();

private:
    void onPipeReadable();

    QSocketNotifier *m_notifier = nullptr;
    bool m_emitted = false;
};

} // namespace play
