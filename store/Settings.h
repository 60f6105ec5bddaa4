// The program's settings key, value names and first-run values.
#pragma once

#include <QLatin1StringView>
#include <cstdint>

class TRegistry;

namespace Settings {

inline constexpr QLatin1StringView keyPath{"Software\\Tarvik\\ORVN"};

inline constexpr QLatin1StringView Port{"Port"};
inline constexpr QLatin1StringView Baud{"Baud"};
inline constexpr QLatin1StringView Language{"Language"};
inline constexpr QLatin1StringView CommandEditable{"CommandEditable"};
inline constexpr QLatin1StringView CommandLoopRun{"CommandLoopRun"};
inline constexpr QLatin1StringView CommandInterval{"CommandInterval"};

inline constexpr int32_t firstRunPort = 0; // "AUTO"
inline constexpr int32_t firstRunBaud = 9600;
inline constexpr QLatin1StringView firstRunLanguage{"chs"};
inline constexpr bool firstRunCommandEditable = false;
inline constexpr bool firstRunCommandLoopRun = true;
inline constexpr int32_t firstRunCommandInterval = 500; // ms

} // namespace Settings

// Writes the six first-run values, in this order: Port, Baud, Language, CommandEditable,
// CommandLoopRun, CommandInterval, as one batch (one write of the settings file): all of them
// or none. A failure throws "Failed to set data for 'Port'".
void writeFirstRunValues(TRegistry &registry);
