// The window's side of the channels: the sliders mirror the channel model (range, position,
// the name in the tooltip), commands are kept within the limits, Go home, Add pose and the
// channel set-up dialog.
#include "Main.h"

#include "BoardConnection.h"
#include "Channel.h"
#include "ChannelModel.h"
#include "ChannelSettings.h"
#include "CommandList.h"
#include "Dialogs.h"
#include "Exception.h"
#include "MotionEngine.h"
#include "RegFileBackend.h"
#include "ResManager.h"
#include "TRegistry.h"

#include <QRadioButton>
#include <QSignalBlocker>
#include <array>
#include <memory>

namespace {
QString channelText(const TResManager *manager, const char *key, const char *fallback) {
    const QString text = QString::fromUtf8(fallback);
    return manager ? manager->GetText(QString::fromLatin1(key), text) : text;
}
} // namespace

// The set-up is read apart from the settings key the window keeps open. Limits that are
// stored but cannot be read fail closed: those channels get nothing until the user has chosen.
void TMainForm::loadChannels() {
    ChannelSetupRead read;
    {
        TRegistry registry;
        read = readChannelSetup(registry, *m_channels, defaultRegistryFilePath());
    }
    m_channels->moveToStart();
    showChannels();
    if (read.limitsUnknown()) {
        m_engine->setLimitsUnknown(read.unknownChannels);
        reportUnknownLimits(read.location, read.unknownChannels);
    }
}

void TMainForm::reportUnknownLimits(const QString &location, const QList<int> &channels) {
    QStringList numbers;
    for (const int channel : channels)
        numbers << QString::number(channel);
    QString message = channelText(
        ResManager, "$ChannelLimitsUnknown",
        "The channel set-up in %s cannot be read. Channels %c get no position until you fix the "
        "file and start the program again, or set them up afresh in Channel set-up.");
    message.replace(QStringLiteral("%c"), numbers.join(QStringLiteral(", ")));
    ShowMessage(substituteArg(message, location));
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

void TMainForm::showChannelName(int channel) {
    if (m_channels->isSetUp(channel))
        showCommandText(QString::number(channel) + QLatin1Char(' ') +
                        TrackBars[channel]->toolTip());
}

// The sliders of set-up channels show what the engine last commanded; they send nothing while
// they follow. A channel that is not set up keeps its slider where the user left it, as the
// sliders always were: Test, a list line or a timed move sends without moving it.
void TMainForm::showPositions(const QList<ChannelPosition> &positions) {
    for (const ChannelPosition &p : positions) {
        if (p.channel < 0 || p.channel >= ChannelModel::channelCount)
            continue;
        m_commanded.set(std::size_t(p.channel));
        if (!m_channels->isSetUp(p.channel))
            continue;
        TTrackBar *bar = TrackBars.at(std::size_t(p.channel));
        const QSignalBlocker quiet(bar);
        bar->SetPosition(p.position);
        showChannelTip(p.channel);
    }
}

// line is 0-based, or -1 for a text that is not a list line.
void TMainForm::showRefusal(int line, int refusal, int channel) {
    QString text;
    if (refusal == int(MotionEngine::Refusal::NulByte)) {
        text = substituteArg(lineNotSentText(), QString::number(line + 1));
    } else if (refusal == int(MotionEngine::Refusal::SplitFrame)) {
        text = substituteArg(channelText(ResManager, "$SplitFrameRefused",
                                         "Channel %s: this text would finish a command begun in "
                                         "the text before it, beyond the channel's limits; "
                                         "nothing was sent."),
                             QString::number(channel));
        if (line >= 0)
            text = QString::number(line + 1) + QStringLiteral(": ") + text;
    } else {
        text = substituteArg(channelText(ResManager, "$ChannelLimitsRefused",
                                         "Channel %s: its limits could not be read; nothing "
                                         "was sent."),
                             QString::number(channel));
        if (line >= 0)
            text = QString::number(line + 1) + QStringLiteral(": ") + text;
    }
    showCommandText(text);
}

void TMainForm::showMalformedTimedLine(int line, const QString &text) {
    const QString note =
        channelText(ResManager, "$TimedLineMalformed",
                    "Line %s: the T is not a duration of 1 to 60000 ms; sent as it stands.");
    showCommandText(substituteArg(note, QString::number(line + 1)) + QStringLiteral("  ") + text);
}

void TMainForm::showTimedLineStretched(int line, int requestedMs, int durationMs) {
    const QString note = channelText(ResManager, "$TimedLineStretched",
                                     "Line %s: slowed down to keep within the channels' speed "
                                     "and acceleration:");
    showCommandText(substituteArg(note, QString::number(line + 1)) +
                    QStringLiteral("  T%1 → T%2").arg(requestedMs).arg(durationMs));
}

QString TMainForm::withClampNote(const QString &text) const {
    return text + QStringLiteral("  ") +
           channelText(ResManager, "$ChannelClamped", "(clamped to the channel's limits)");
}

// One line with every set-up channel's home; their sliders follow without sending each.
void TMainForm::goHome() {
    const QString line = m_channels->homeLine();
    if (line.isEmpty())
        return;
    QList<ChannelPosition> homes;
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
        if (const auto &limits = m_channels->limits(channel))
            homes.append({channel, limits->home});
    const MotionEngine::Outcome out = m_engine->sendPositions(homes);
    if (out.refused != MotionEngine::Refusal::None) {
        showRefusal(-1, int(out.refused), out.refusedChannel);
        return;
    }
    // Where each channel stands now: its home, or the first in-between of its ramp there.
    QList<ChannelPosition> standing;
    for (const ChannelPosition &home : homes)
        standing.append({home.channel, m_channels->position(home.channel)});
    showPositions(standing);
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
    // Lines sent ahead were checked against the old set-up: none goes out while it changes.
    m_engine->runner().dropRunAhead();
    const ChannelModel &setup = dialog->Setup();
    {
        TRegistry registry;
        saveChannelSetup(registry, setup);
    }
    // Saved afresh: every channel's limits are known again.
    m_engine->clearLimitsUnknown();
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        m_channels->setName(channel, setup.name(channel));
        m_channels->setLimits(channel, setup.limits(channel));
        // A channel never commanded stands where a start with this set-up puts it.
        if (!m_commanded.test(std::size_t(channel)))
            m_channels->setPosition(channel, m_channels->startPosition(channel));
        m_channels->setMotion(channel, setup.motion(channel));
    }
    m_channels->setHomeOnConnect(setup.homeOnConnect());
    // Nothing made under the old set-up goes out any more; a running list keeps to the new one,
    // and a channel with a speed left outside its new limits comes back within them.
    m_engine->setupChanged();
    // A channel that is not set up and has been commanded keeps its slider where the user left
    // it, wherever Test or a list line has sent the channel since; one never commanded stands
    // where a start puts it.
    std::array<int, ChannelModel::channelCount> left{};
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
        left.at(std::size_t(channel)) = TrackBars[channel]->Position();
    showChannels();
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        if (m_channels->isSetUp(channel) || !m_commanded.test(std::size_t(channel)))
            continue;
        const QSignalBlocker quiet(TrackBars[channel]);
        TrackBars[channel]->SetPosition(left.at(std::size_t(channel)));
    }
}
