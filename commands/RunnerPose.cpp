// Keeping track of what the runner sent against what the host shows.
#include "RunnerPose.h"

namespace {

bool validChannel(int channel) {
    // Callers check this before casting to an unsigned index into the 16-entry arrays.
    return channel >= 0 && channel < 16;
}

} // namespace

void RunnerPose::sent(const QList<ChannelPosition> &positions,
                      const std::optional<ChannelPose> &hostNow) {
    for (const ChannelPosition &p : positions) {
        if (!validChannel(p.channel))
            continue;
        const auto channel = std::size_t(p.channel);
        m_sent[channel] = p.position;
        // The host may show another value than the one sent; without a host view, an older value
        // is cleared.
        m_hostAtSend[channel] =
            hostNow ? std::optional<int>((*hostNow)[channel]) : std::optional<int>();
    }
}

ChannelPose RunnerPose::startFor(const QList<ChannelPosition> &targets,
                                 const std::optional<ChannelPose> &hostNow) const {
    // Channels without a valid target stay 0.
    ChannelPose from{};
    for (const ChannelPosition &target : targets) {
        if (!validChannel(target.channel))
            continue;
        const auto channel = std::size_t(target.channel);
        // An empty m_hostAtSend differs from every value, so a channel never sent counts as moved.
        // Sent 1500 while the host showed 1490: if it still shows 1490 the start is 1500, if 1600
        // it is 1600.
        const bool hostMovedIt = hostNow && (*hostNow)[channel] != m_hostAtSend[channel];
        if (m_sent[channel] && !hostMovedIt)
            from[channel] = *m_sent[channel];
        else if (hostNow)
            from[channel] = (*hostNow)[channel];
        else
            from[channel] = target.position;
    }
    return from;
}
