// Where a timed line's channels start: the host's positions (the window's channels), unless the
// runner itself has sent a channel since the host last changed it; what nobody knows starts at
// its target, so it is sent as a plain command would be.
#pragma once

#include "MotionPlan.h"

#include <optional>

class RunnerPose {
public:
    // The runner sent `positions`; `hostNow` is the host's view right after (nothing: no host
    // view, as in the player).
    void sent(const QList<ChannelPosition> &positions, const std::optional<ChannelPose> &hostNow);
    ChannelPose startFor(const QList<ChannelPosition> &targets,
                         const std::optional<ChannelPose> &hostNow) const;

private:
    std::array<std::optional<int>, 16> m_sent{};
    // The host's value of each channel when the runner last sent it.
    std::array<std::optional<int>, 16> m_hostAtSend{};
};
