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

#include <QRadioButton>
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
    QRadioButton *radio = RadioGroup16CH->Button(channel);
    if (!m_channels->isSetUp(channel)) {
        TrackBars[channel]->setToolTip(QString());
        radio->setToolTip(QString());
        return;
    }
    const QString value = QStringLiteral("%1 µs").arg(m_channels->position(channel));
    const QString name = m_channels->name(channel);
    TrackBars[channel]->setToolTip(name.isEmpty() ? value : name + QStringLiteral(": ") + value);
    radio->setToolTip(name);
}

void TMainForm::channelMoved(TTrackBar *trackBar) {
    m_channels->setPosition(trackBar->Tag, trackBar->Position());
    m_commanded.set(std::size_t(trackBar->Tag));
    showChannelTip(trackBar->Tag);
}

void TMainForm::showChannelName(int channel) {
    if (m_channels->isSetUp(channel))
        showCommandText(QString::number(channel) + QLatin1Char(' ') +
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
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
        if (m_channels->isSetUp(channel))
            m_commanded.set(std::size_t(channel));
    showChannels();
    if (IsConnected())
        m_connection->send(line.toLatin1());
    showCommandText(line);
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
    dialog->SetMovedChannels(m_commanded);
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
        // A channel never commanded stands where a start with this set-up puts it.
        if (!m_commanded.test(std::size_t(channel)))
            m_channels->setPosition(channel, m_channels->startPosition(channel));
    }
    m_channels->setHomeOnConnect(setup.homeOnConnect());
    showChannels();
}
