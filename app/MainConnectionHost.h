// The main window's side of the connection (MainConnection.cpp).
#pragma once

#include "BoardConnection.h"

#include <QSignalBlocker>
#include <memory>
#include <optional>

class TMainForm;
class TMessageForm;

class MainConnectionHost : public ConnectionHost {
public:
    explicit MainConnectionHost(TMainForm &form);
    ~MainConnectionHost() override;

    void scanStarted() override;
    void scanStep() override;
    void scanEnded() override;
    void showConnected(int port) override;
    void showDisconnected() override;
    void reportOpenFailed(int port) override;
    void reportLost(int port) override;

private:
    TMainForm &m_form;
    std::unique_ptr<TMessageForm> m_progress;
    std::optional<QSignalBlocker> m_noTicks;
};
