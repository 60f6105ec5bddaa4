// The main window: its components, handlers and the program-wide state of the main unit.
#pragma once

#include "Buttons.h"
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "FileDialogs.h"
#include "Forms.h"
#include "Menus.h"
#include "StdCtrls.h"

#include <QString>
#include <array>
#include <bitset>
#include <memory>

class TRegistry;
class TResManager;
class CommandList;
class SequenceFile;
class MainRunnerHost;
class MainRunTicker;
class SequenceRunner;
class MotionRecording;
class MainConnectionHost;
class BoardConnection;
class ChannelModel;
class MotionEngine;
class OncePerPass;
struct ChannelPosition;
struct CommandOptions;

class TMainForm : public TForm {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *owner = nullptr);
    ~TMainForm() override;

    // Components, in layout order.
    TControlBar *ControlBar1;
    TPanel *Panel3;
    TSpeedButton *SpeedButtonOpen;
    TSpeedButton *SpeedButtonSave;
    TBevel *Bevel1;
    TSpeedButton *SpeedButtonAddCmd;
    TSpeedButton *SpeedButtonInsertCmd;
    TSpeedButton *SpeedButtonRunCmd;
    TBevel *Bevel2;
    TSpeedButton *SpeedButtonOption;
    TBevel *Bevel3;
    TSpeedButton *SpeedButtonAbout;
    TStatusBar *MainStatusBar;
    TPanel *Panel1;
    TGroupBox *GroupBoxCom;
    TLabel *LabelPort;
    TComboBox *ComboBoxPort;
    TLabel *LabelBaud;
    TComboBox *ComboBoxBaud;
    TButton *ButtonComOpen;
    TButton *ButtonComClose;
    TGroupBox *GroupBoxCustomCmd;
    TEdit *EditCmd;
    TButton *ButtonTest;
    TRadioGroup *RadioGroup16CH;
    TTrackBar *TrackBar1;
    TTrackBar *TrackBar2;
    TTrackBar *TrackBar3;
    TTrackBar *TrackBar4;
    TTrackBar *TrackBar5;
    TTrackBar *TrackBar6;
    TTrackBar *TrackBar7;
    TTrackBar *TrackBar8;
    TTrackBar *TrackBar9;
    TTrackBar *TrackBar10;
    TTrackBar *TrackBar11;
    TTrackBar *TrackBar12;
    TTrackBar *TrackBar13;
    TTrackBar *TrackBar14;
    TTrackBar *TrackBar15;
    TTrackBar *TrackBar16;
    TRichEdit *MainRichEdit;
    TMainMenu *MainMenu1;
    TMenuItem *Menu_File;
    TMenuItem *Menu_File_Open;
    TMenuItem *Menu_File_Save;
    TMenuItem *N1;
    TMenuItem *Menu_File_Exit;
    TMenuItem *Menu_Operate;
    TMenuItem *Menu_Operate_AddCmd;
    TMenuItem *Menu_Operate_InsertCmd;
    TMenuItem *Menu_Operate_RunCmd;
    TMenuItem *N4;
    TMenuItem *Menu_Operate_Options;
    TMenuItem *N5;
    TMenuItem *Menu_Operate_Channels;
    TMenuItem *Menu_Operate_GoHome;
    TMenuItem *Menu_Operate_AddPose;
    TMenuItem *Menu_Operate_Record;
    TMenuItem *Menu_Operate_ExportSketch;
    TMenuItem *Menu_Help;
    TMenuItem *Menu_Help_About;
    TOpenDialog *OpenDialog1;
    TSaveDialog *SaveDialog1;
    TTimer *MainTimer;

    // TrackBar1 to TrackBar16 by number, for loops over the channels.
    std::array<TTrackBar *, 16> TrackBars{};

    // Event handlers.
    void FormCreate(QObject *sender);
    void FormClose(QObject *sender);
    void Menu_File_ExitClick(QObject *sender);
    void ButtonComOpenClick(QObject *sender);
    void ButtonComCloseClick(QObject *sender);
    void ButtonTestClick(QObject *sender);
    void TrackBarXChange(QObject *sender);
    void TrackBarXEnter(QObject *sender);
    void Menu_Operate_AddCmdClick(QObject *sender);
    void Menu_Operate_InsertCmdClick(QObject *sender);
    void Menu_File_OpenClick(QObject *sender);
    void Menu_File_SaveClick(QObject *sender);
    void Menu_Operate_RunCmdClick(QObject *sender);
    void MainTimerTimer(QObject *sender);
    void Menu_Operate_OptionsClick(QObject *sender);
    void Menu_Help_AboutClick(QObject *sender);
    void Menu_Operate_ChannelsClick(QObject *sender);
    void Menu_Operate_GoHomeClick(QObject *sender);
    void Menu_Operate_AddPoseClick(QObject *sender);
    void Menu_Operate_RecordClick(QObject *sender);
    void Menu_Operate_ExportSketchClick(QObject *sender);
    // Writes the list as it stands as an Arduino sketch in `folder` and says how it went.
    void exportSketchTo(const QString &folder);
    // A channel named in the list whose stored limits could not be read, or -1.
    int lineChannelWithUnknownLimits() const;

    // The live options; the Options dialog reads and changes them.
    bool CmdEditable = false;
    bool CmdLoopRun = false;
    int32_t CmdInterval = 0;
    TResManager *ResManager = nullptr;

    bool IsConnected() const;
    // The live command options, as the Options dialog starts from them.
    CommandOptions commandOptions() const;
    CommandList &Commands() { return *m_commands; }
    // "● Recording" after the caption while Record is on, in the current language.
    void showRecordingInTitle();
    // The sixteen channels; the sliders mirror their positions and ranges.
    const ChannelModel &Channels() const { return *m_channels; }
    // Positions the governor at the wire cut (benchmarks report it; 0 while the planners keep
    // to the limits).
    quint64 governorCuts() const;

private:
    void buildLayout();
    void buildToolbar();
    void buildConnectionGroup();
    void buildChannels();
    void buildMenus();
    void bindHandlers();

    bool DetectPort(int32_t baud);
    bool OpenPort();
    void ClosePort();
    void LoadSettings();
    void SendCustomCommand();
    QString BuildServoCommand(TTrackBar *trackBar) const;
    void showRunPicture(bool running);
    QPixmap m_runGlyph;
    QPixmap m_stopGlyph;
    QString lineNotSentText() const;
    // The message for a file File > Open refuses (not a regular file, or too large).
    QString fileRefusedText() const;

    void createEngine();
    void createConnection();
    void createRunner();
    // Record mode (MainRecord.cpp).
    void createRecording();
    void recordLine(const QString &line);

    // The channel glue (MainChannels.cpp).
    void loadChannels();
    void showChannels();
    void showChannelTip(int channel);
    // The slider's channel follows it and counts as commanded.
    // The latest slider change, shown at most once per pass of the event loop.
    void showSliderChange();
    struct SliderShown {
        TTrackBar *trackBar = nullptr;
        bool clamped = false;
        // The status bar's text count at the change: a text shown since keeps its place.
        quint64 statusTexts = 0;
    };
    SliderShown m_sliderShown;
    std::unique_ptr<OncePerPass> m_showSlider;
    quint64 m_statusTexts = 0;
    void showChannelName(int channel);
    QString withClampNote(const QString &text) const;
    // The engine's refusals and notes in the status bar (MainChannels.cpp).
    void showRefusal(int line, int refusal, int channel);
    void showMalformedTimedLine(int line, const QString &text);
    void showTimedLineStretched(int line, int requestedMs, int durationMs);
    void showPositions(const QList<ChannelPosition> &positions);
    // Texts the device library refused, named in the status bar (MainSendRefusal.cpp).
    void reportRefusedTexts();
    void showTextRefused(const QByteArray &text);
    void reportUnknownLimits(const QString &location, const QList<int> &channels);
    void goHome();
    void goHomeOnConnect();

    // Notes for a builder (MainNotes.cpp): the command panel, the title while recording, the
    // focused channel's name.
    QString noteText(const char *key, const char *english) const;
    void showCommandText(const QString &text);
    void showRecordedCount(int lines);
    QString withChannelName(const TTrackBar *trackBar, const QString &text) const;
    // Channels whose position the program has set since start (a slider, Go home, a timed
    // move); the others still stand where the start put them.
    std::bitset<16> m_commanded;
    int m_recordedLines = 0;

    // Before a changed, non-empty command list is lost (closing, opening another file): asks
    // Save / Don't save / Cancel. True when the caller may go on.
    bool mayLoseCommandList();
    // The Save dialog and the write; true when the list was saved.
    bool saveCommandList();

    friend class MainRunnerHost;
    friend class MainConnectionHost;
    std::unique_ptr<CommandList> m_commands;
    std::unique_ptr<SequenceFile> m_sequenceFile;
    std::unique_ptr<MainConnectionHost> m_connectionHost;
    // The engine's runner refers to these two: they are declared first so they outlive it.
    std::unique_ptr<MainRunnerHost> m_runnerHost;
    std::unique_ptr<MainRunTicker> m_runTicker;
    // The robot's state and the path to the board; the members below point into it.
    std::unique_ptr<MotionEngine> m_engine;
    BoardConnection *m_connection = nullptr;
    SequenceRunner *m_runner = nullptr;
    ChannelModel *m_channels = nullptr;
    MotionRecording *m_recording = nullptr;
    bool m_closeAfterScan = false;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Program-wide state of the main unit.
extern TMainForm *MainForm;
extern TRegistry *SettingsRegistry;
extern QString CurrentCommand;
extern int RunIndex;
