// The first-run values of the settings key.
#include "Settings.h"

#include "TRegistry.h"

// Writes each setting without looking at what is stored, so calling this on a key already in use
// replaces the user's choices with the first-run ones.
void writeFirstRunValues(TRegistry &registry) {
    registry.WriteInteger(Settings::Port, Settings::FirstRunPort);
    registry.WriteInteger(Settings::Baud, Settings::FirstRunBaud);
    registry.WriteString(Settings::Language, Settings::FirstRunLanguage);
    registry.WriteBool(Settings::CommandEditable, Settings::FirstRunCommandEditable);
    registry.WriteBool(Settings::CommandLoopRun, Settings::FirstRunCommandLoopRun);
    registry.WriteInteger(Settings::CommandInterval, Settings::FirstRunCommandInterval);
}
