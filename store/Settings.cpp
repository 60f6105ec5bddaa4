// The first-run values of the settings key.
#include "Settings.h"

#include "TRegistry.h"

// Stores the defaults through the key the caller must already have opened. A write that throws
// skips the commit, and the batch's destructor then drops the values held so far.
void writeFirstRunValues(TRegistry &registry) {
    RegistryBatch batch(registry);
    registry.WriteInteger(Settings::Port, Settings::firstRunPort);
    registry.WriteInteger(Settings::Baud, Settings::firstRunBaud);
    registry.WriteString(Settings::Language, Settings::firstRunLanguage);
    registry.WriteBool(Settings::CommandEditable, Settings::firstRunCommandEditable);
    registry.WriteBool(Settings::CommandLoopRun, Settings::firstRunCommandLoopRun);
    registry.WriteInteger(Settings::CommandInterval, Settings::firstRunCommandInterval);
    batch.commit();
}
