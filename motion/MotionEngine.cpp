// The one path from intent to bytes, and the runner's host.
#include "MotionEngine.h"

#include "ServoCommand.h"
#include "TimedLine.h"

MotionEngine::MotionEngine(QObject *parent) : QObject(parent) {
    // A move or a tick never outlives its board; the closed connection holds nothing more.
    connect(&m_connection, &BoardConnection::lost, this, &MotionEngine::stopMotion);
    connect(&m_connection, &BoardConnection::disconnected, this, &MotionEngine::stopMotion);
}

MotionEngine::~MotionEngine() = default;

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

MotionEngine::Outcome MotionEngine::dispatch(const QString &text, Source source, bool send) {
    Outcome out;
    out.text = m_channels.clampCommands(text, &out.clamped);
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
    out.ticket = m_connection.send(bytes);
    settle(out.text);
    return out;
}

// The model holds what the board was last told: every command in the text it acts on.
void MotionEngine::settle(const QString &sentText) {
    QList<ChannelPosition> positions;
    for (const AddressedCommand &command : addressedCommands(sentText)) {
        if (!command.exact)
            continue;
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
    m_recording.sliderChanged(channel, m_channels.position(channel));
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
}

void MotionEngine::stopAll() {
    stopMotion();
    m_connection.drop();
}

bool MotionEngine::lineWaiting(LineTicket ticket) {
    return ticket != 0 && m_connection.waiting(BoardConnection::Ticket(ticket));
}

void MotionEngine::showCommand(const QString &command) {
    m_view->showCommand(command);
}

// A refused line is skipped: the runner goes on with the next one at its time.
LineTicket MotionEngine::send(const QString &command) {
    const Outcome out = sendListText(command);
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
    if (line.isEmpty() || looksTimed(line) || parseTimedLine(line))
        return std::nullopt;
    const Outcome out = dispatch(line, Source::List, false);
    if (out.refused != Refusal::None || out.clamped)
        return std::nullopt;
    return m_listEncoder ? m_listEncoder(out.text) : out.text.toUtf8();
}

// A copy of the limits as they are when the move starts: the move thread reads only that.
std::function<QString(const QString &)> MotionEngine::stepLimit() {
    return [channels = m_channels](const QString &text) { return channels.clampCommands(text); };
}

QString MotionEngine::limitedCommands(const QString &commands) {
    return m_channels.clampCommands(commands);
}
