// Opening the Options dialog and the About window from the main window, and applying the
// options confirmed with OK.
#include "Main.h"

#include "About.h"
#include "LanguageEnvironment.h"
#include "MotionEngine.h"
#include "Option.h"
#include "ResManager.h"
#include "Settings.h"
#include "StrToInt.h"
#include "TRegistry.h"

#include "Exception.h"

#include <memory>

namespace {

// The open settings store. Without one (start-up stopped before it was made) a write fails
// the way a store with no open key refuses it.
TRegistry &storeFor(const QString &valueName) {
    if (!SettingsRegistry)
        throw ERegistryException(
            substituteArg(QStringLiteral("Failed to set data for '%s'"), valueName));
    return *SettingsRegistry;
}

// Applies the confirmed options in a fixed order; a failing step ends it and leaves the
// earlier steps applied and saved.
void applyOptions(TMainForm &form, const TOptionForm &dialog) {
    TResManager *manager = form.ResManager;
    const QString code = languageCodeAt(dialog.ComboBoxLanguage->ItemIndex(),
                                        manager ? manager->Language : QString());
    if (manager)
        manager->Language = code;
    storeFor(Settings::Language).WriteString(Settings::Language, code);
    applyLanguageEnvironment(code);
    if (manager)
        manager->ApplyLanguage(&form);
    form.showRecordingInTitle();

    form.CmdEditable = dialog.CheckBoxCmdEditable->Checked();
    storeFor(Settings::CommandEditable).WriteBool(Settings::CommandEditable, form.CmdEditable);
    form.MainRichEdit->SetReadOnly(!form.CmdEditable);

    // The runner reads the flag when it reaches the end of the list.
    form.CmdLoopRun = dialog.CheckBoxCmdLoopRun->Checked();
    storeFor(Settings::CommandLoopRun).WriteBool(Settings::CommandLoopRun, form.CmdLoopRun);

    // A new interval restarts a running timer's period; 0 gives no ticks.
    form.CmdInterval = StrToInt(dialog.EditCmdInterval->Text());
    storeFor(Settings::CommandInterval).WriteInteger(Settings::CommandInterval, form.CmdInterval);
    form.MainTimer->SetInterval(form.CmdInterval);
}

} // namespace

CommandOptions TMainForm::commandOptions() const {
    return {CmdEditable, CmdLoopRun, CmdInterval};
}

void TMainForm::Menu_Operate_OptionsClick(QObject *) {
    // Freed on every path, also when applying throws on its way to the handler's guard.
    const auto dialog = std::make_unique<TOptionForm>(this, ResManager, commandOptions());
    if (dialog->ShowModal() != mrOk)
        return;
    // Lines sent ahead on the old interval (or for ticks that 0 pauses) wait for the new
    // schedule's tick instead; nothing ticks while the options are applied.
    m_engine->intervalChanged();
    applyOptions(*this, *dialog);
}

void TMainForm::Menu_Help_AboutClick(QObject *) {
    const auto about = std::make_unique<TAboutForm>(this, ResManager);
    about->ShowModal();
}
