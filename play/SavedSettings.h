// The window's saved port and sequence interval, read without writing anything.
#pragma once

#include "ChannelModel.h"
#include "ChannelSettings.h"

#include <optional>

namespace play {

struct SavedSettings {
    std::optional<int> port;     // 0 for AUTO, else 1..255; unset when none is usable
    std::optional<int> interval; // ms, positive; unset when none is usable
    std::optional<int> baud;     // the window's baud rate; unset when none is usable
};

// Reads Port, CommandInterval and Baud from the settings store. A missing key or value, a store
// that cannot be read or a value out of range leaves that field unset; the store is never created.
SavedSettings readSavedSettings();

// The window's channel set-up into `channels`. Where a stored set-up cannot be read, the
// channels whose limits are unknown and the settings file are in the result.
ChannelSetupRead readSavedChannelSetup(ChannelModel &channels);

} // namespace play
