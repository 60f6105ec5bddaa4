// The window's saved port and sequence interval.
#include "SavedSettings.h"

#include "ChannelSettings.h"
#include "RegFileBackend.h"
#include "Settings.h"
#include "TRegistry.h"

namespace play {

namespace {

std::optional<int> readInteger(TRegistry &registry, QLatin1StringView name, int min, int max) {
    try {
        const int32_t value = registry.ReadInteger(name);
        if (value >= min && value <= max)
            return value;
    } catch (...) {
        // Missing or of another type: as if never saved.
    }
    return std::nullopt;
}

} // namespace

SavedSettings readSavedSettings() {
    SavedSettings saved;
    try {
        TRegistry registry;
        if (!registry.KeyExists(Settings::keyPath) || !registry.OpenKey(Settings::keyPath, false))
            return saved;
        saved.port = readInteger(registry, Settings::Port, 0, 255);
        saved.interval = readInteger(registry, Settings::CommandInterval, 1, INT32_MAX);
        saved.baud = readInteger(registry, Settings::Baud, 300, 2000000);
    } catch (...) {
        // A store that cannot be read gives the built-in defaults.
    }
    return saved;
}

ChannelSetupRead readSavedChannelSetup(ChannelModel &channels) {
    const QString location = defaultRegistryFilePath();
    try {
        TRegistry registry;
        return readChannelSetup(registry, channels, location);
    } catch (...) {
        // A store that fails in a way the read does not expect: the limits are not known.
        channels = ChannelModel();
        ChannelSetupRead read;
        read.outcome = ChannelSetupRead::Outcome::Unreadable;
        read.location = location;
        for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
            read.unknownChannels.append(channel);
        return read;
    }
}

} // namespace play
