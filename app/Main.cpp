// The main window's life: construction, the create handler that applies the settings, and the
// close handler.
#include "Main.h"

#include "ChannelModel.h"
#include "CommandList.h"
#include "Dialogs.h"
#include "LanguageEnvironment.h"
#include "MainConnectionHost.h"
#include "MainRunner.h"
#include "MotionEngine.h"
#include "MotionRecording.h"
#include "OncePerPass.h"
#include "ResManager.h"
#include "SequenceFile.h"
#include "Settings.h"
#include "SettingsMessage.h"
#include "StrToInt.h"
#include "TRegistry.h"

#include <QCloseEvent>

// Builds the main window in a fixed order, loads the saved settings into it and releases them on
// close. The constructor makes the widgets first, then the objects that work on them, then binds
// the handlers, and runs FormCreate last. FormCreate applies the settings and then the channel
// set-up. The registry and the text manager live from LoadSettings to FormClose, and other window
// code reads them through the shared pointers.
TMainForm *MainForm = nullptr;
TRegistry *SettingsRegistry = nullptr;
// A slider change stores the text the engine reports here; Add and Insert hand it to the command
// list.
QString CurrentCommand;
int RunIndex = 0;

TMainForm::TMainForm(QWidget *owner) : TForm(owner) {
    // Other windows reach the main window through MainForm, also from inside the create handler.
    MainForm = this;
    buildLayout();
    m_commands = std::make_unique<CommandList>(MainRichEdit->document());
    m_sequenceFile = std::make_unique<SequenceFile>();
    // Must come before createConnection, which connects to signals of m_connection, an object
    // inside the engine.
    createEngine();
    m_showSlider = std::make_unique<OncePerPass>(this, [this] { showSliderChange(); });
    createConnection();
    reportRefusedTexts();
    createRunner();
    createRecording();
    bindHandlers();
    // The window starts disconnected; MainConnectionHost swaps these two buttons as the connection
    // opens and closes.
    ButtonComOpen->SetEnabled(true);
    ButtonComClose->SetEnabled(false);
    // Runs last because loadChannels needs the channel model and the engine, and the settings are
    // written into finished widgets.
    runGuarded([this] { FormCreate(this); });
}

TMainForm::~TMainForm() {
    // A window destroyed after another has taken over MainForm must not clear the newer pointer.
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::bindHandlers() {
    // Wraps a member function as a callback and passes the sender on, which the slider handlers
    // cast back to TTrackBar.
    const auto bind = [this](void (TMainForm::*handler)(QObject *)) {
        return [this, handler](QObject *sender) { (this->*handler)(sender); };
    };
    OnClose = bind(&TMainForm::FormClose);
    Menu_File_Exit->OnClick = bind(&TMainForm::Menu_File_ExitClick);
    ButtonComOpen->OnClick = bind(&TMainForm::ButtonComOpenClick);
    ButtonComClose->OnClick = bind(&TMainForm::ButtonComCloseClick);
    ButtonTest->OnClick = bind(&TMainForm::ButtonTestClick);
    // All sixteen sliders share two handlers, which tell them apart by the sender's Tag.
    for (TTrackBar *bar : TrackBars) {
        bar->OnChange = bind(&TMainForm::TrackBarXChange);
        bar->OnEnter = bind(&TMainForm::TrackBarXEnter);
    }
    SpeedButtonAddCmd->OnClick = Menu_Operate_AddCmd->OnClick =
        bind(&TMainForm::Menu_Operate_AddCmdClick);
    SpeedButtonInsertCmd->OnClick = Menu_Operate_InsertCmd->OnClick =
        bind(&TMainForm::Menu_Operate_InsertCmdClick);
    SpeedButtonOpen->OnClick = Menu_File_Open->OnClick = bind(&TMainForm::Menu_File_OpenClick);
    SpeedButtonSave->OnClick = Menu_File_Save->OnClick = bind(&TMainForm::Menu_File_SaveClick);
    SpeedButtonRunCmd->OnClick = Menu_Operate_RunCmd->OnClick =
        bind(&TMainForm::Menu_Operate_RunCmdClick);
    MainTimer->OnTimer = bind(&TMainForm::MainTimerTimer);
    SpeedButtonOption->OnClick = Menu_Operate_Options->OnClick =
        bind(&TMainForm::Menu_Operate_OptionsClick);
    SpeedButtonAbout->OnClick = Menu_Help_About->OnClick = bind(&TMainForm::Menu_Help_AboutClick);
    Menu_Operate_Channels->OnClick = bind(&TMainForm::Menu_Operate_ChannelsClick);
    Menu_Operate_GoHome->OnClick = bind(&TMainForm::Menu_Operate_GoHomeClick);
    Menu_Operate_AddPose->OnClick = bind(&TMainForm::Menu_Operate_AddPoseClick);
    Menu_Operate_Record->OnClick = bind(&TMainForm::Menu_Operate_RecordClick);
    Menu_Operate_ExportSketch->OnClick = bind(&TMainForm::Menu_Operate_ExportSketchClick);
}

// The channel set-up is read even when another settings value fails: the limits never depend
// on it.
void TMainForm::FormCreate(QObject *) {
    try {
        LoadSettings();
    } catch (...) {
        // ResManager may still be null if the settings failed early; loadChannels then words its
        // message in English.
        loadChannels();
        throw;
    }
    loadChannels();
}

void TMainForm::LoadSettings() {
    SettingsRegistry = new TRegistry();
    // Checked before the key is opened or created. The result waits for ResManager, which words
    // the message.
    const StoreCheck storeCheck = SettingsRegistry->checkStore(Settings::keyPath);
    if (SettingsRegistry->KeyExists(Settings::keyPath)) {
        SettingsRegistry->OpenKey(Settings::keyPath, false);
    } else {
        SettingsRegistry->OpenKey(Settings::keyPath, true);
        writeFirstRunValues(*SettingsRegistry);
    }

    ResManager = new TResManager();
    ResManager->Language = SettingsRegistry->ReadString(Settings::Language);
    applyLanguageEnvironment(ResManager->Language);
    ResManager->ApplyLanguage(this);
    // A settings file that was repaired or cannot be read is named before the reads fail.
    const QString storeNotice =
        settingsCheckMessage(storeCheck, [this](const QString &key, const QString &english) {
            return ResManager->GetText(key, english);
        });
    if (!storeNotice.isEmpty())
        ShowMessage(storeNotice);

    CmdEditable = SettingsRegistry->ReadBool(Settings::CommandEditable);
    MainRichEdit->SetReadOnly(!CmdEditable);
    CmdLoopRun = SettingsRegistry->ReadBool(Settings::CommandLoopRun);
    CmdInterval = SettingsRegistry->ReadInteger(Settings::CommandInterval);
    MainTimer->SetInterval(CmdInterval);

    // The saved baud rate and port are applied to the lists as the translation left them.
    const int32_t baud = SettingsRegistry->ReadInteger(Settings::Baud);
    for (int i = 0; i < ComboBoxBaud->count(); ++i) {
        // Compares numbers, not text; without a match the list keeps its selection.
        if (StrToInt(ComboBoxBaud->itemText(i)) == baud) {
            ComboBoxBaud->SetItemIndex(i);
            break;
        }
    }
    // The saved value is a list index: OpenPort takes 0 as AUTO and passes any other, such as 3,
    // on as the port number.
    ComboBoxPort->SetItemIndex(SettingsRegistry->ReadInteger(Settings::Port));
}

void TMainForm::FormClose(QObject *) {
    m_engine->stopMotion();
    if (IsConnected())
        ClosePort();
    delete SettingsRegistry;
    SettingsRegistry = nullptr;
    // Set to null after deletion because the text helpers test this pointer and use a fallback
    // without it.
    delete ResManager;
    ResManager = nullptr;
}

void TMainForm::Menu_File_ExitClick(QObject *) {
    // Goes through closeEvent, so Exit also waits for a running scan and asks about an unsaved
    // list.
    close();
}
