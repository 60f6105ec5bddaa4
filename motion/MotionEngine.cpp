// The one path from intent to bytes, and the runner's host.
#include "MotionEngine.h"

#include "BoardProtocol.h"
#include "ServoCommand.h"
#include "TimedLine.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

MotionEngine::MotionEngine(QObject *parent)
    : QObject(parent),
      m_ramps(new ChannelRamps(
          [this](const QString &text) { return sendRampStep(text); },
          [this](uint64_t ticket) { return m_connection.waiting(BoardConnection::Ticket(ticket)); },
          {}, this)) {
    // A move or a tick never outlives its board; the closed connection holds nothing more.
    connect(&m_connection, &BoardConnection::lost, this, &MotionEngine::stopMotion);
    connect(&m_connection, &BoardConnection::disconnected, this, &MotionEngine::stopMotion);
    // Before the library closes: texts queued while it does would only be counted, never sent.
    connect(&m_connection, &BoardConnection::aboutToClose, this, &MotionEngine::stopMotion);
    // A board just connected has no known position: its first command goes out as it is.
    connect(&m_connection, &BoardConnection::connected, m_ramps,
            qOverload<>(&ChannelRamps::forget));
    connect(m_ramps, &ChannelRamps::settled, this, &MotionEngine::rampsSettled);
}

// The thread's lines and steps end before the runner that counts them goes.
MotionEngine::~MotionEngine() {
    if (m_moves) {
        m_moves->dropAhead();
        m_moves->cancel();
    }
}

void MotionEngine::attachRunner(RunnerView &view, RunTicker &ticker, int &nextLine, bool &loop) {
    m_view = &view;
    RunnerHost &host = *this;
    m_runner = std::make_unique<SequenceRunner>(host, ticker, nextLine, loop);
    // Timed moves keep their time on a thread of the engine's own.
    m_moves = std::make_unique<MoveThread>(
        [this](const QByteArray &bytes) { return m_connection.sendFromAnyThread(bytes); },
        [](uint64_t ticket) {
            return !BoardConnection::waitingFromAnyThread(BoardConnection::Ticket(ticket));
        });
    m_runner->playMovesOn(*m_moves);
    connect(m_runner.get(), &SequenceRunner::malformedTimedLine, this,
            &MotionEngine::malformedTimedLine);
}

void MotionEngine::setLimitsUnknown(const QList<int> &channels) {
    for (const int channel : channels)
        if (channel >= 0 && channel < ChannelModel::channelCount)
            m_limitsUnknown.at(std::size_t(channel)) = true;
}

bool MotionEngine::limitsUnknown(int channel) const {
    return channel >= 0 && channel < ChannelModel::channelCount &&
           m_limitsUnknown.at(std::size_t(channel));
}

bool MotionEngine::anyLimitsUnknown() const {
    return std::find(m_limitsUnknown.begin(), m_limitsUnknown.end(), true) != m_limitsUnknown.end();
}

void MotionEngine::clearLimitsUnknown() {
    m_limitsUnknown.fill(false);
}

void MotionEngine::syncGovernor() {
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        const ChannelMotion &motion = m_channels.motion(channel);
        if (motion == m_governed.at(std::size_t(channel)))
            continue;
        m_governed.at(std::size_t(channel)) = motion;
        m_connection.setMotion(channel, motion.speed, motion.accel);
    }
}

MotionEngine::Outcome MotionEngine::dispatch(const QString &text, Source source, bool send,
                                             Delivery delivery) {
    if (send)
        syncGovernor();
    if (send && source == Source::Typed && delivery == Delivery::Ramped)
        yieldMoveTo(text);
    // A line ahead would run on into a frame this text leaves open: its tick checks it.
    if (send && m_runner && !openFrame(m_openFrame + text).isEmpty())
        m_runner->dropRunAhead();
    Outcome out;
    // A ramp's in-betweens keep to its own range: within the limits, or on the way back to them
    // after they were narrowed (clamped there, the way back would be a jump).
    out.text = delivery == Delivery::RampStep ? text : m_channels.clampCommands(text, &out.clamped);
    if (!m_openFrame.isEmpty()) {
        // The board reads a frame left open by the text before as running on into this one.
        for (const CommandAcrossTexts &across :
             commandsAcrossTexts({m_openFrame, out.text}, false)) {
            bool beyond = false;
            m_channels.clampCommands(across.frame, &beyond);
            // Joined into a position for a channel with a speed, it would jump there.
            const int channel = across.command.channel;
            const bool ramped = across.command.exact && m_channels.motion(channel).limited() &&
                                m_ramps->known(channel);
            if (beyond || ramped || limitsUnknown(channel)) {
                out.refused = Refusal::SplitFrame;
                out.refusedChannel = across.command.channel;
                return out;
            }
        }
    }
    for (const AddressedCommand &command : addressedCommands(out.text)) {
        if (limitsUnknown(command.channel)) {
            out.refused = Refusal::LimitsUnknown;
            out.refusedChannel = command.channel;
            return out;
        }
    }
    const QByteArray bytes =
        source == Source::List && m_listEncoder ? m_listEncoder(out.text) : out.text.toUtf8();
    if (bytes.contains('\0')) {
        out.refused = Refusal::NulByte;
        return out;
    }
    if (!send)
        return out;
    QList<ChannelPosition> targets;
    const QString direct = delivery == Delivery::Ramped && m_connection.isConnected()
                               ? takeRamped(out.text, targets)
                               : out.text;
    if (targets.isEmpty()) {
        out.ticket = m_connection.send(bytes);
        if (out.ticket != 0)
            m_openFrame = openFrame(m_openFrame + out.text);
        // A text the library refused never reached the board: the channels stay where they were.
        if (out.ticket != 0 || !m_connection.isConnected())
            settle(out.text, delivery);
        return out;
    }
    // The rest goes out now as it stands; the ramped channels follow their in-betweens.
    if (!direct.isEmpty()) {
        out.ticket = m_connection.send(
            source == Source::List && m_listEncoder ? m_listEncoder(direct) : direct.toUtf8());
        if (out.ticket != 0) {
            m_openFrame = openFrame(m_openFrame + direct);
            settle(direct, delivery);
        }
    }
    for (const ChannelPosition &target : targets)
        m_ramps->moveTo(target.channel, target.position, rampLimits(target.channel));
    if (out.ticket == 0)
        out.ticket = LineTicket(m_ramps->lastTicket());
    return out;
}

void MotionEngine::yieldMoveTo(const QString &text) {
    if (!m_runner || !m_runner->motion().moving())
        return;
    const QList<AddressedCommand> commands = addressedCommands(text);
    const bool driven = std::any_of(commands.cbegin(), commands.cend(), [this](const auto &c) {
        return m_runner->motion().drives(c.channel);
    });
    if (!driven)
        return;
    m_runner->stop();
    m_view->runnerEnded();
}

// The channel's range, widened to where it stands and where it would come to rest: a channel
// left outside limits just narrowed moves back within them instead of jumping there.
RampLimits MotionEngine::rampLimits(int channel) const {
    const ChannelMotion &motion = m_channels.motion(channel);
    RampLimits limits{motion.speed, motion.accel, m_channels.minimum(channel),
                      m_channels.maximum(channel)};
    if (const std::optional<RampState> state = m_ramps->state(channel)) {
        double rest = state->position;
        if (motion.accel > 0)
            rest += state->velocity * std::abs(state->velocity) / (2.0 * motion.accel);
        const auto within = [](double position) {
            return std::clamp(int(std::lround(position)), ChannelModel::lowestPulse,
                              ChannelModel::highestPulse);
        };
        // Only a channel already outside its limits (narrowed under it) may brake beyond where it
        // stands; one within them never leaves them, even where a lowered acceleration could not
        // stop it in time: the limit holds over the acceleration.
        const bool outside = state->position < limits.minimum || state->position > limits.maximum;
        const int at = within(state->position);
        const int stops = outside ? within(rest) : at;
        limits.minimum = std::min({limits.minimum, at, stops});
        limits.maximum = std::max({limits.maximum, at, stops});
    }
    return limits;
}

QString MotionEngine::takeRamped(const QString &text, QList<ChannelPosition> &targets) const {
    const QList<AddressedCommand> commands = addressedCommands(text);
    QList<bool> ramped(commands.size(), false);
    // From the end: the last position of a channel in the text is the one the board would keep.
    for (qsizetype k = commands.size() - 1; k >= 0; --k) {
        const AddressedCommand &command = commands.at(k);
        if (!command.exact || !m_channels.motion(command.channel).limited() ||
            !m_ramps->known(command.channel))
            continue;
        ramped[k] = true;
        const bool later = std::any_of(targets.cbegin(), targets.cend(),
                                       [&](const auto &t) { return t.channel == command.channel; });
        if (!later)
            targets.prepend({command.channel, command.position});
    }
    if (targets.isEmpty())
        return text;
    // What is left must not join into a frame the board would not have read: where a frame is
    // open before a ramped one (in this text or the one before), the ramped frame's "#" would
    // have ended it, and an empty frame in its place does the same.
    kxproto::FrameScanner frames;
    for (const QChar c : m_openFrame)
        frames.feed(c.unicode());
    QString rest;
    qsizetype done = 0;
    for (qsizetype k = 0; k < commands.size(); ++k) {
        if (!ramped.at(k))
            continue;
        const AddressedCommand &command = commands.at(k);
        for (qsizetype i = done; i < command.from; ++i)
            frames.feed(text.at(i).unicode());
        rest += QStringView(text).mid(done, command.from - done);
        if (frames.inFrame())
            rest += QStringLiteral("#!");
        frames.reset();
        done = command.from + command.length;
    }
    rest += QStringView(text).mid(done);
    return rest;
}

uint64_t MotionEngine::sendRampStep(const QString &text) {
    return dispatch(text, Source::Typed, m_connection.isConnected(), Delivery::RampStep).ticket;
}

// The model holds what the board was last told: every command in the text it acts on.
// A position sent outside a ramp (while connected) is where its channel's next ramp starts.
void MotionEngine::settle(const QString &sentText, Delivery delivery) {
    QList<ChannelPosition> positions;
    for (const AddressedCommand &command : addressedCommands(sentText)) {
        if (!command.exact)
            continue;
        if (delivery != Delivery::RampStep && m_connection.isConnected())
            m_ramps->placed(command.channel, command.position);
        m_channels.setPosition(command.channel, command.position);
        positions.append({command.channel, m_channels.position(command.channel)});
    }
    if (!positions.isEmpty())
        emit positionsCommanded(positions);
}

MotionEngine::Outcome MotionEngine::moveChannel(int channel, int position) {
    const bool valid = channel >= 0 && channel < ChannelModel::channelCount;
    Outcome out =
        dispatch(servoCommand(channel, position), Source::Typed, m_connection.isConnected());
    if (out.refused != Refusal::None || !valid) {
        // The slider goes back to what the channel was last told.
        if (valid)
            emit positionsCommanded({{channel, m_channels.position(channel)}});
        return out;
    }
    if (!m_connection.isConnected())
        settle(out.text);
    // What the user asked for, within the limits; a ramp's in-betweens are the board's business.
    m_recording.sliderChanged(channel, m_channels.clamp(channel, position));
    return out;
}

MotionEngine::Outcome MotionEngine::sendPositions(const QList<ChannelPosition> &positions) {
    QString text;
    for (const ChannelPosition &p : positions)
        text += servoCommand(p.channel, p.position);
    Outcome out = dispatch(text, Source::Typed, m_connection.isConnected());
    if (out.refused == Refusal::None && !m_connection.isConnected())
        settle(out.text);
    return out;
}

MotionEngine::Outcome MotionEngine::sendTyped(const QString &text) {
    return dispatch(text, Source::Typed, m_connection.isConnected());
}

MotionEngine::Outcome MotionEngine::sendListText(const QString &text) {
    return dispatch(text, Source::List, true);
}

void MotionEngine::stopMotion() {
    if (m_runner)
        m_runner->stop();
    m_ramps->forget();
}

void MotionEngine::stopAll() {
    if (m_runner)
        m_runner->stop();
    // The channels stand where their last in-betweens put them: the next move starts there.
    m_ramps->stop();
    dropWaitingTexts();
}

bool MotionEngine::lineWaiting(LineTicket ticket) {
    return ticket != 0 && m_connection.waiting(BoardConnection::Ticket(ticket));
}

void MotionEngine::showCommand(const QString &command) {
    m_view->showCommand(command);
}

// A refused line is skipped: the runner goes on with the next one at its time. A timed line's
// steps are its own easing: they go out as they are.
LineTicket MotionEngine::send(const QString &command) {
    const bool step = m_runner && m_runner->motion().moving();
    const Outcome out =
        dispatch(command, Source::List, true, step ? Delivery::Direct : Delivery::Ramped);
    if (out.refused != Refusal::None)
        emit lineRefused(m_runner->nextLine(), out.refused, out.refusedChannel);
    else if (out.clamped)
        emit lineClamped(out.text);
    return out.ticket;
}

std::optional<ChannelPose> MotionEngine::channelPositions() {
    if (!m_startFromModel)
        return std::nullopt;
    ChannelPose pose{};
    for (std::size_t channel = 0; channel < pose.size(); ++channel)
        pose[channel] = m_channels.position(int(channel));
    return pose;
}

// Only a line that goes out exactly as it stands: anything refused, changed to keep the limits,
// timed or looking timed takes the runner's own path at its tick.
std::optional<QByteArray> MotionEngine::sendableAhead(const QString &line) {
    // Without a board the runner's tick hands the library its lines itself, as it always has.
    if (!m_connection.isConnected() || line.isEmpty() || looksTimed(line) || parseTimedLine(line))
        return std::nullopt;
    // A frame left open before or by the line needs the split-frame check at its tick.
    if (!m_openFrame.isEmpty() || !openFrame(line).isEmpty())
        return std::nullopt;
    const Outcome out = dispatch(line, Source::List, false);
    if (out.refused != Refusal::None || out.clamped)
        return std::nullopt;
    // A channel with a speed or an acceleration ramps to the line's position instead, or its
    // position becomes known before the tick: either way the tick decides.
    for (const AddressedCommand &command : addressedCommands(out.text))
        if (command.channel < ChannelModel::channelCount &&
            m_channels.motion(command.channel).limited())
            return std::nullopt;
    return m_listEncoder ? m_listEncoder(out.text) : out.text.toUtf8();
}

// The move thread reads only its own copy of the limits, taken when the move starts and
// again whenever the set-up changes.
std::function<QString(const QString &)> MotionEngine::stepLimit() {
    refreshStepLimits();
    return [limits = m_stepLimits](const QString &text) {
        const QMutexLocker lock(&limits->lock);
        return limits->channels.clampCommands(text);
    };
}

void MotionEngine::refreshStepLimits() {
    const QMutexLocker lock(&m_stepLimits->lock);
    m_stepLimits->channels = m_channels;
}

void MotionEngine::setupChanged() {
    syncGovernor();
    endMoveOfChangedChannels();
    refreshStepLimits();
    if (m_runner)
        m_runner->dropRunAhead();
    std::array<std::optional<int>, ChannelModel::channelCount> targets{};
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
        targets.at(std::size_t(channel)) = m_ramps->target(channel);
    dropWaitingTexts();
    // Every ramp goes on toward its target within the new limits; a channel with a speed or an
    // acceleration left outside them moves back to the nearest one.
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        const std::optional<int> at = m_ramps->position(channel);
        std::optional<int> target = targets.at(std::size_t(channel));
        if (!at || (!target && !m_channels.motion(channel).limited()))
            continue;
        const int within = m_channels.clamp(channel, target.value_or(*at));
        if (target || within != *at)
            m_ramps->moveTo(channel, within, rampLimits(channel));
    }
}

// A timed move planned under the old set-up cannot carry a channel with a speed or an
// acceleration back within new limits: it ends, as a user's position for its channel ends it.
void MotionEngine::endMoveOfChangedChannels() {
    if (!m_runner || !m_runner->motion().moving())
        return;
    bool changed = false;
    {
        const QMutexLocker lock(&m_stepLimits->lock);
        const ChannelModel &before = m_stepLimits->channels;
        for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
            changed = changed ||
                      (m_runner->motion().drives(channel) && m_channels.motion(channel).limited() &&
                       (before.limits(channel) != m_channels.limits(channel) ||
                        before.motion(channel) != m_channels.motion(channel)));
    }
    if (!changed)
        return;
    m_runner->stop();
    m_view->runnerEnded();
}

// What waits in the library's queue was made under the old set-up (or before Stop): dropped, it
// never reaches the board. Where a text still waiting was dropped, the channels stand where the
// last text that left put them: what was dropped never counts. A channel nothing left for is not
// known any more.
void MotionEngine::dropWaitingTexts() {
    if (!m_connection.isConnected() || m_connection.drop() <= 0)
        return;
    m_ramps->stop();
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        if (const std::optional<int> left = m_connection.leftPosition(channel))
            m_ramps->placed(channel, *left);
        else
            m_ramps->forget(channel);
    }
}

void MotionEngine::intervalChanged() {
    if (m_runner)
        m_runner->dropRunAhead();
}

QString MotionEngine::limitedCommands(const QString &commands) {
    return m_channels.clampCommands(commands);
}

// A run of lines of at most followedLineMs in a row (a recording's samples) hands each limited
// channel's target to its ramp instead. Else a limited channel starts the timed line where it was
// last sent (a ramp still under way ends there: the timed move takes it over); the line lasts long
// enough for every such channel's speed and acceleration, at most the longest a timed line may
// last. Line k and the one before or after it (round the end when looping) are timed lines of at
// most followedLineMs: samples of a moving target, not a move of its own.
bool MotionEngine::inShortRun(int k) {
    const int count = m_view ? m_view->lineCount() : 0;
    const auto shortLine = [&](int i) {
        if (m_runner->loop() && count > 1)
            i = (i + count) % count;
        if (i < 0 || i >= count || i == k)
            return false;
        const std::optional<TimedLine> timed = parseTimedLine(m_view->lineText(i));
        return timed && timed->durationMs <= followedLineMs;
    };
    return shortLine(k - 1) || shortLine(k + 1);
}

int MotionEngine::timedLineStart(const TimedLine &line, ChannelPose &from, MoveStart &start) {
    // The move's steps go from the engine's thread: the governor knows the limits before.
    syncGovernor();
    QList<TimedTravel> travels;
    const bool followed = line.durationMs <= followedLineMs && inShortRun(m_runner->nextLine());
    for (const ChannelPosition &target : line.targets) {
        const int channel = target.channel;
        if (!m_ramps->known(channel) || !m_channels.motion(channel).limited())
            continue;
        if (followed) {
            // A sample of a moving target: the ramp keeps its speed across it, and the line
            // waits only its T, so a recording within the limits keeps its pace.
            start.followed.at(std::size_t(channel)) = true;
            m_ramps->moveTo(channel, target.position, rampLimits(channel));
            start.after = m_ramps->lastTicket();
            continue;
        }
        // A ramp under way hands the move its speed too: the move eases it out.
        const int at = *m_ramps->position(channel);
        const double velocity = m_ramps->velocity(channel);
        from.at(std::size_t(channel)) = at;
        start.velocity.at(std::size_t(channel)) = velocity;
        start.keepsPace = true;
        if (m_ramps->moving(channel))
            start.after = m_ramps->lastTicket();
        m_ramps->placed(channel, at);
        travels.append({at, target.position, rampLimits(channel), velocity});
    }
    const int durationMs =
        std::min(stretchedDurationMs(line.durationMs, travels), TimedLine::maxDurationMs);
    if (durationMs != line.durationMs)
        emit timedLineStretched(m_runner->nextLine(), line.durationMs, durationMs);
    return durationMs;
}
