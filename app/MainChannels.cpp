// The window's side of the channels: the sliders mirror the channel model (range, position,
// the name in the tooltip), commands are kept within the limits, Go home, Add pose and the
// channel set-up dialog.
#include "Main.h"

#include "BoardConnection.h"
#include "Channel.h"
#include "ChannelModel.h"
#include "ChannelSettings.h"
#include "CommandList.h"
#include "ResManager.h"
#include "TRegistry.h"

#include <QSignalBlocker>
#include <memory>

namespace {
QString channelText(const TResManager *manager, const char *key, const char *fallback) {
    const QString text = QString::fromUtf8(fallback);
    return manager ? manager->GetText(QString::fromLatin1(key), text) : text;
}
} // namespace

// The set-up is read apart from the settings key the window keeps open; a store that cannot
// be read leaves every channel as it was.
void TMainForm::loadChannels() {
    TRegistry registry;
    loadChannelSetup(registry, *m_channels);
    m_channels->moveToStart();
    showChannels();
}

// The sliders take the model's ranges and positions without sending anything.
void TMainForm::showChannels() {
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        TTrackBar *bar = TrackBars[channel];
        const QSignalBlocker quiet(bar);
        bar->SetRange(m_channels->minimum(channel), m_channels->maximum(channel));
        bar->SetPosition(m_channels->position(channel));
        showChannelTip(channel);
    }
    Menu_Operate_GoHome->setEnabled(m_channels->anySetUp());
}

void TMainForm::showChannelTip(int channel) {
    if (!m_channels->isSetUp(channel)) {
        TrackBars[channel]->setToolTip(QString());
        return;
    }
    const QString value = QStringLiteral("%1 µs").arg(m_channels->position(channel));
    const QString name = m_channels->name(channel);
    TrackBars[channel]->setToolTip(name.isEmpty() ? value : name + QStringLiteral(": ") + value);
}

void TMainForm::channelMoved(TTrackBar *trackBar) {
    m_channels->setPosition(trackBar->Tag, trackBar->Position());
    showChannelTip(trackBar->Tag);
}

void TMainForm::showChannelName(int channel) {
    if (m_channels->isSetUp(channel))
        MainStatusBar->Panel(2).SetText(QString::number(channel) + QLatin1Char(' ') +
                                        TrackBars[channel]->toolTip());
}

QString TMainForm::limitedForSend(const QString &text, bool *clamped) {
    return m_channels->clampCommands(text, clamped);
}

QString TMainForm::withClampNote(const QString &text) const {
    return text + QStringLiteral("  ") +
           channelText(ResManager, "$ChannelClamped", "(clamped to the channel's limits)");
}

// One line with every set-up channel's home; the sliders follow without sending each.
void TMainForm::goHome() {
    const QString line = m_channels->homeLine();
    if (line.isEmpty())
        return;
    m_channels->moveHome();
    showChannels();
    if (IsConnected())
        m_connection->send(line.toLatin1());
    MainStatusBar->Panel(2).SetText(line);
}

void TMainForm::goHomeOnConnect() {
    if (m_channels->homeOnConnect())
        goHome();
}

void TMainForm::Menu_Operate_GoHomeClick(QObject *) {
    goHome();
}

void TMainForm::Menu_Operate_AddPoseClick(QObject *) {
    const int caret = m_commands->add(m_channels->poseLine());
    if (caret < 0)
        return;
    QTextCursor cursor = MainRichEdit->textCursor();
    cursor.setPosition(caret);
    MainRichEdit->setTextCursor(cursor);
}

// The set-up is saved first; a refused write changes nothing in the window.
void TMainForm::Menu_Operate_ChannelsClick(QObject *) {
    const auto dialog = std::make_unique<TChannelForm>(this, ResManager, *m_channels);
    if (dialog->ShowModal() != mrOk)
        return;
    const ChannelModel &setup = dialog->Setup();
    {
        TRegistry registry;
        saveChannelSetup(registry, setup);
    }
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        m_channels->setName(channel, setup.name(channel));
        m_channels->setLimits(channel, setup.limits(channel));
        m_channels->setMotion(channel, setup.motion(channel));
    }
    m_channels->setHomeOnConnect(setup.homeOnConnect());
    showChannels();
}
