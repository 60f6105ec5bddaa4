// The window's side of the sequence runner: the list, the status bar and the Run button as
// what the runner shows, and the sequence timer MainTimer as its ticker. The engine sends.
#pragma once

#include "MotionEngine.h"

class TMainForm;
class TTimer;

class MainRunnerHost : public RunnerView {
public:
    explicit MainRunnerHost(TMainForm &form) : m_form(form) {}
    int lineCount() override;
    QString lineText(int k) override;
    void focusList() override;
    void highlightLine(int k) override;
    void showCommand(const QString &command) override;
    void runnerEnded() override;

private:
    TMainForm &m_form;
};

// MainTimer paces the runner: its enabled flag is "running", its interval CmdInterval's copy.
class MainRunTicker : public RunTicker {
public:
    explicit MainRunTicker(TTimer &timer) : m_timer(timer) {}
    bool enabled() const override;
    void setEnabled(bool enabled) override;
    int interval() const override;
    void setInterval(int ms) override;
    // The scan blocks the timer's signals: a waiting line waits for the scan too.
    bool held() const override;
    std::optional<int64_t> nextDue() const override;
    void deliver(const std::function<void()> &tick) override;

private:
    TTimer &m_timer;
};
