// The main window's side of the connection (MainConnection.cpp): what the window shows of the
// connection's signals.
#pragma once

#include "BoardConnection.h"

#include <memory>

class TMainForm;
class TMessageForm;

class MainConnectionHost {
public:
    explicit MainConnectionHost(TMainForm &form);
    ~MainConnectionHost();

    void scanStarted();
    void scanEnded();
    void showConnected(int port);
    void showDisconnected();
    void reportOpenFailed(int port);
    void reportLost(int port);

private:
    TMainForm &m_form;
    std::unique_ptr<TMessageForm> m_progress;
};
