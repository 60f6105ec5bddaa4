// Where the channel set-up is kept: the settings key's subkey "Channels", with the values
// Name<n> (text), Min<n>, Max<n>, Home<n>, Speed<n> (µs/s), Accel<n> (µs/s²) (numbers) for
// n = 0..15 and HomeOnConnect (0 or 1).
#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <variant>

class ChannelModel;
class TRegistry;

namespace ChannelSettings {

inline constexpr QLatin1StringView KeyPath{"Software\\Tarvik\\ORVN\\Channels"};
inline constexpr QLatin1StringView HomeOnConnect{"HomeOnConnect"};

QString nameValue(int channel);
QString minValue(int channel);
QString maxValue(int channel);
QString homeValue(int channel);
QString speedValue(int channel);
QString accelValue(int channel);

// One value to write: a number or a text.
struct Value {
    QString name;
    std::variant<int, QString> data;
};

// The 97 values that hold the model's set-up, in the order they are written: Name, Min, Max,
// Home, Speed and Accel of channel 0, then of channel 1 ..., then HomeOnConnect. A channel that
// is not set up is written with its numbers 0, which reads back as not set up; a speed or an
// acceleration of 0 is no limit.
QList<Value> values(const ChannelModel &model);

} // namespace ChannelSettings

// What reading the stored set-up found.
struct ChannelSetupRead {
    enum class Outcome {
        NotStored, // no set-up was ever saved: every channel is as the sliders always were
        Loaded,    // read; channels in `unknownChannels` hold values that are not a set-up
        Unreadable // a set-up is stored but the settings file cannot be read
    };
    Outcome outcome = Outcome::NotStored;
    // Channels whose stored limits cannot be read (every channel when Unreadable): no position
    // may go to them until the user has chosen what to do.
    QList<int> unknownChannels;
    // The settings file, to name it.
    QString location;

    bool limitsUnknown() const { return !unknownChannels.isEmpty(); }
};

// Reads the set-up as loadChannelSetup does, and tells where the stored values could not be
// read. A channel whose three numbers are all missing or all 0 is simply not set up; any other
// mix that is not a valid set-up leaves its limits unknown. So does a speed or an acceleration
// that is there but not a number within range, or not 0 on a channel that is not set up. A value
// that is there with an empty text, no data or no type is such a value, never a missing one. A
// settings file that cannot be read counts as holding a set-up when its text names the subkey
// (UTF-16 exports, with or without a byte order mark, included) or when it cannot be read at all.
ChannelSetupRead readChannelSetup(TRegistry &registry, ChannelModel &model,
                                  const QString &storeFile);

// Reads the set-up through `registry` (its current key is changed). A channel is set up when
// its three numbers are present, numbers, and valid; anything else leaves it not set up. A set-up
// channel takes its speed and acceleration when both are numbers within range, absent meaning 0
// (as written before there were such limits); otherwise it has none (readChannelSetup then names
// the channel). A missing subkey sets up nothing. Throws nothing for what the file holds.
void loadChannelSetup(TRegistry &registry, ChannelModel &model);

// Writes the model's set-up (ChannelSettings::values) under the subkey, creating it, in one
// write of the store, all or nothing; throws the store's ERegistryException when it refuses,
// and the store is then as it was.
void saveChannelSetup(TRegistry &registry, const ChannelModel &model);
