// The main window's layout: every component with its name, place, size, texts and properties.
#include "Main.h"

#include "Pictures.h"
#include "SequenceFile.h"

#include <QRadioButton>

namespace {
// The caption holds Chinese text as UTF-8 bytes, so buildLayout decodes it with fromUtf8;
// fromLatin1 would turn each byte into a character of its own.
const char *const windowCaption = "ORVN-16舵机控制器程序";
const char *const copyrightNotice = "Copyright (C) 2024-2026 Tarvik";

// Resource names are plain ASCII, so Latin-1 decoding is enough here, unlike for the captions and
// hints.
QPixmap toolbarPicture(const char *name) {
    return transparentPicture(loadResourcePicture(QString::fromLatin1(name)));
}
} // namespace

// Parents are made before their children: Panel1 has to exist before buildConnectionGroup and
// buildChannels place their groups on it. Both must have run before the tab order is built,
// because that list reads the member pointers they set.
void TMainForm::buildLayout() {
    setObjectName(QStringLiteral("MainForm"));
    SetCaption(QString::fromUtf8(windowCaption));
    setWindowIcon(programIcon());
    buildToolbar();

    MainStatusBar = Make<TStatusBar>(QStringLiteral("MainStatusBar"), Client());
    // The three bands stack without a gap: the toolbar takes 0 to 56, Panel1 56 to 523 (56 + 467)
    // and the status bar 523 to 542, the client height set at the end. Changing one height means
    // moving the bands below it.
    MainStatusBar->SetBounds(0, 523, 784, 19);
    MainStatusBar->SetPanels({300, 100, 50});
    MainStatusBar->Panel(0).SetText(QString::fromUtf8(copyrightNotice));

    Panel1 = Make<TPanel>(QStringLiteral("Panel1"), Client());
    Panel1->SetBounds(0, 56, 784, 467);
    buildConnectionGroup();
    buildChannels();

    MainRichEdit = Make<TRichEdit>(QStringLiteral("MainRichEdit"), Panel1);
    MainRichEdit->SetBounds(8, 264, 769, 201);
    QFont listFont = font();
    // Starts from the window's own font and changes only the size. A size in pixels matches the
    // pixel bounds of the layout, while a point size would depend on the screen's resolution.
    listFont.setPixelSize(11);
    MainRichEdit->setFont(listFont);

    buildMenus();

    OpenDialog1 = Make<TOpenDialog>(QStringLiteral("OpenDialog1"), this);
    OpenDialog1->SetFilter(sequenceFileFilter);
    SaveDialog1 = Make<TSaveDialog>(QStringLiteral("SaveDialog1"), this);
    SaveDialog1->SetFilter(sequenceFileFilter);
    SaveDialog1->SetDefaultExt(sequenceDefaultExtension);

    // The timer stays off here, because a tick goes to m_runner, which createRunner sets later and
    // which needs this timer to exist first. The runner switches it on through MainRunTicker.
    MainTimer = Make<TTimer>(QStringLiteral("MainTimer"), this);
    MainTimer->SetEnabled(false);
    MainTimer->SetInterval(500);

    // Tab order: the connection group, the custom command group, the list, the sliders from
    // the last channel down to the first, then the channel selector.
    QList<QWidget *> order{ComboBoxPort, ComboBoxBaud, ButtonComClose, ButtonComOpen,
                           ButtonTest,   EditCmd,      MainRichEdit};
    // The index is signed, so the countdown can end below 0.
    for (int i = 15; i >= 0; --i)
        order << TrackBars[i];
    for (int i = 0; i < 16; ++i)
        order << RadioGroup16CH->Button(i);
    // setTabOrder links one pair at a time, so the chain is built front to back. The 7 controls,
    // 16 sliders and 16 radio buttons make 39 widgets and 38 links; the test on i + 1 stops before
    // a pair would run past the end.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    SetClientSize(784, 542);
}

// Buttons are 48 wide and stand edge to edge within a group. A bevel follows 8 pixels after a
// group and the next group starts 8 pixels after the bevel's left edge: Save ends at 96, Bevel1 is
// at 104 and the next button at 112.
void TMainForm::buildToolbar() {
    ControlBar1 = Make<TControlBar>(QStringLiteral("ControlBar1"), Client());
    ControlBar1->SetBounds(0, 0, 784, 56);
    Panel3 = Make<TPanel>(QStringLiteral("Panel3"), ControlBar1);
    Panel3->SetBounds(11, 2, 767, 48);

    // member is the address of the form's own pointer field, which lets makeButton create the
    // button and store it in that field from one table row.
    struct ButtonSpec {
        TSpeedButton **member;
        const char *name;
        int left;
        const char *hint;
        const char *picture;
    };
    const auto makeButton = [this](const ButtonSpec &spec) {
        auto *button = Make<TSpeedButton>(QString::fromLatin1(spec.name), Panel3);
        button->SetBounds(spec.left, 0, 48, 48);
        button->SetHint(QString::fromUtf8(spec.hint));
        button->SetGlyph(toolbarPicture(spec.picture));
        *spec.member = button;
    };
    const auto makeBevel = [this](const char *name, int left) {
        auto *bevel = Make<TBevel>(QString::fromLatin1(name), Panel3);
        bevel->SetBounds(left, -1, 3, 49);
        bevel->SetShape(TBevel::Box);
        return bevel;
    };
    makeButton({&SpeedButtonOpen, "SpeedButtonOpen", 0, "打开", "open.bmp"});
    makeButton({&SpeedButtonSave, "SpeedButtonSave", 48, "保存", "save.bmp"});
    Bevel1 = makeBevel("Bevel1", 104);
    makeButton({&SpeedButtonAddCmd, "SpeedButtonAddCmd", 112, "添加指令", "addcmd.bmp"});
    makeButton({&SpeedButtonInsertCmd, "SpeedButtonInsertCmd", 160, "插入指令", "insertcmd.bmp"});
    // This is the picture showRunPicture loads for a stopped runner, so the button starts in its
    // idle look.
    makeButton({&SpeedButtonRunCmd, "SpeedButtonRunCmd", 208, "执行指令", "BMP_RUN"});
    Bevel2 = makeBevel("Bevel2", 264);
    makeButton({&SpeedButtonOption, "SpeedButtonOption", 272, "参数设置", "option.bmp"});
    Bevel3 = makeBevel("Bevel3", 328);
    makeButton({&SpeedButtonAbout, "SpeedButtonAbout", 336, "关于", "about.bmp"});
}

// Fills the left column of Panel1 with two group boxes. Positions of the inner controls are
// relative to their group, so a group can be moved without touching them.
void TMainForm::buildConnectionGroup() {
    GroupBoxCom = Make<TGroupBox>(QStringLiteral("GroupBoxCom"), Panel1);
    GroupBoxCom->SetBounds(8, 0, 190, 137);
    GroupBoxCom->SetCaption(QStringLiteral("串口设置"));
    LabelPort = Make<TLabel>(QStringLiteral("LabelPort"), GroupBoxCom);
    LabelPort->SetBounds(8, 32, 48, 13);
    LabelPort->SetCaption(QStringLiteral("端口号："));
    ComboBoxPort = Make<TComboBox>(QStringLiteral("ComboBoxPort"), GroupBoxCom);
    ComboBoxPort->SetBounds(64, 24, 113, 21);
    // AUTO stands first, so index 0 is AUTO and index n is COMn. An entry inserted between them
    // would break that match.
    ComboBoxPort->SetItems({QStringLiteral("AUTO"), QStringLiteral("COM1"), QStringLiteral("COM2"),
                            QStringLiteral("COM3"), QStringLiteral("COM4"), QStringLiteral("COM5"),
                            QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
                            QStringLiteral("COM9")});
    ComboBoxPort->SetItemIndex(0);
    LabelBaud = Make<TLabel>(QStringLiteral("LabelBaud"), GroupBoxCom);
    LabelBaud->SetBounds(8, 64, 48, 13);
    LabelBaud->SetCaption(QStringLiteral("波特率："));
    ComboBoxBaud = Make<TComboBox>(QStringLiteral("ComboBoxBaud"), GroupBoxCom);
    ComboBoxBaud->SetBounds(64, 56, 113, 21);
    // The sketch export reads the chosen text with StrToInt, so entries here have to be plain
    // numbers.
    ComboBoxBaud->SetItems({QStringLiteral("9600")});
    ComboBoxBaud->SetItemIndex(0);
    ButtonComOpen = Make<TButton>(QStringLiteral("ButtonComOpen"), GroupBoxCom);
    ButtonComOpen->SetBounds(16, 94, 75, 25);
    ButtonComOpen->SetCaption(QStringLiteral("连接"));
    ButtonComClose = Make<TButton>(QStringLiteral("ButtonComClose"), GroupBoxCom);
    ButtonComClose->SetBounds(96, 94, 75, 25);
    ButtonComClose->SetCaption(QStringLiteral("断开"));

    GroupBoxCustomCmd = Make<TGroupBox>(QStringLiteral("GroupBoxCustomCmd"), Panel1);
    GroupBoxCustomCmd->SetBounds(8, 144, 190, 116);
    GroupBoxCustomCmd->SetCaption(QStringLiteral("自定义命令"));
    EditCmd = Make<TEdit>(QStringLiteral("EditCmd"), GroupBoxCustomCmd);
    EditCmd->SetBounds(16, 32, 161, 21);
    EditCmd->SetText(QStringLiteral("#00P1500!"));
    ButtonTest = Make<TButton>(QStringLiteral("ButtonTest"), GroupBoxCustomCmd);
    ButtonTest->SetBounds(56, 70, 75, 25);
    ButtonTest->SetCaption(QStringLiteral("测试"));
}

// The channel selector and the sliders are siblings on Panel1: the sliders lie over the group box
// but are not its children, so their bounds are relative to the panel.
void TMainForm::buildChannels() {
    RadioGroup16CH = Make<TRadioGroup>(QStringLiteral("RadioGroup16CH"), Panel1);
    RadioGroup16CH->SetBounds(208, 0, 569, 260);
    RadioGroup16CH->SetCaption(QStringLiteral("16路舵机"));
    QStringList channels;
    for (int i = 0; i < 16; ++i)
        channels << QString::number(i);
    // Two columns for 16 channels give eight rows, the same split the sliders use below.
    RadioGroup16CH->SetColumns(2);
    RadioGroup16CH->SetItems(channels);
    RadioGroup16CH->SetItemIndex(0);

    static constexpr int sliderTops[8] = {16, 45, 75, 105, 134, 164, 194, 224};
    // The entry at index i must be the field TrackBar(i + 1), because channels count from 0 and
    // the slider names from 1.
    TTrackBar **members[16] = {&TrackBar1,  &TrackBar2,  &TrackBar3,  &TrackBar4,
                               &TrackBar5,  &TrackBar6,  &TrackBar7,  &TrackBar8,
                               &TrackBar9,  &TrackBar10, &TrackBar11, &TrackBar12,
                               &TrackBar13, &TrackBar14, &TrackBar15, &TrackBar16};
    for (int channel = 0; channel < 16; ++channel) {
        auto *bar = Make<TTrackBar>(QStringLiteral("TrackBar%1").arg(channel + 1), Panel1);
        // Channels 0 to 7 stand in the left column and 8 to 15 in the right one, with shared row
        // heights. Channel 10 becomes TrackBar11 at left 544 and, as 10 % 8 is 2, at top 75.
        bar->SetBounds(channel < 8 ? 256 : 544, sliderTops[channel % 8], 200, 30);
        bar->SetRange(500, 2500);
        bar->SetPosition(500);
        bar->SetLineSize(1);
        // A page step equals the distance between two tick marks, so paging moves the slider by
        // one mark.
        bar->SetPageSize(100);
        bar->SetFrequency(100);
        bar->setTickPosition(QSlider::TicksBelow);
        // The tag carries the channel number from 0; withChannelName compares it with the selected
        // radio button's index.
        bar->Tag = channel;
        // The group box covers the same area of Panel1, so a slider below it in the stacking order
        // would be hidden or get no mouse input.
        bar->raise();
        *members[channel] = bar;
        TrackBars[channel] = bar;
    }
}

// Items appear in the order of the makeItem calls. A top-level item has to be made before its
// entries, since its pointer is passed by value as their parent.
void TMainForm::buildMenus() {
    MainMenu1 = Make<TMainMenu>(QStringLiteral("MainMenu1"), this);
    struct ItemSpec {
        TMenuItem **member;
        const char *name;
        const char *caption;
        const char *shortcut;
    };
    const auto makeItem = [this](TMenuItem *parent, const ItemSpec &spec) {
        auto *item = Make<TMenuItem>(QString::fromLatin1(spec.name), this);
        item->SetCaption(QString::fromUtf8(spec.caption));
        if (spec.shortcut)
            item->SetShortCut(QKeySequence(QString::fromLatin1(spec.shortcut)));
        // A null parent puts the item on the menu bar itself.
        if (parent)
            parent->Add(item);
        else
            MainMenu1->Add(item);
        *spec.member = item;
        return item;
    };
    makeItem(nullptr, {&Menu_File, "Menu_File", "文件(&F)", nullptr});
    makeItem(Menu_File, {&Menu_File_Open, "Menu_File_Open", "打开", nullptr});
    makeItem(Menu_File, {&Menu_File_Save, "Menu_File_Save", "保存", "Ctrl+S"});
    // A caption of a single dash is the VCL notation for a separator line.
    makeItem(Menu_File, {&N1, "N1", "-", nullptr});
    makeItem(Menu_File, {&Menu_File_Exit, "Menu_File_Exit", "退出(&X)", nullptr});
    makeItem(nullptr, {&Menu_Operate, "Menu_Operate", "操作(&O)", nullptr});
    makeItem(Menu_Operate, {&Menu_Operate_AddCmd, "Menu_Operate_AddCmd", "添加指令(&A)", nullptr});
    makeItem(Menu_Operate,
             {&Menu_Operate_InsertCmd, "Menu_Operate_InsertCmd", "插入指令(&I)", nullptr});
    makeItem(Menu_Operate, {&Menu_Operate_RunCmd, "Menu_Operate_RunCmd", "执行指令", "Ctrl+R"});
    // The program's own items stand in one group before N4, so Options stays the last item.
    makeItem(Menu_Operate, {&N5, "N5", "-", nullptr});
    makeItem(Menu_Operate,
             {&Menu_Operate_Channels, "Menu_Operate_Channels", "Channel set-up...", nullptr});
    makeItem(Menu_Operate,
             {&Menu_Operate_GoHome, "Menu_Operate_GoHome", "Go home", "Ctrl+Shift+H"});
    makeItem(Menu_Operate,
             {&Menu_Operate_AddPose, "Menu_Operate_AddPose", "Add pose", "Ctrl+Shift+A"});
    makeItem(Menu_Operate, {&Menu_Operate_Record, "Menu_Operate_Record", "Record", "Ctrl+Shift+R"});
    // Only a checkable action shows the mark that Menu_Operate_RecordClick sets.
    Menu_Operate_Record->setCheckable(true);
    makeItem(Menu_Operate, {&Menu_Operate_ExportSketch, "Menu_Operate_ExportSketch",
                            "Export sketch...", nullptr});
    makeItem(Menu_Operate, {&N4, "N4", "-", nullptr});
    makeItem(Menu_Operate, {&Menu_Operate_Options, "Menu_Operate_Options", "参数设置", nullptr});
    makeItem(nullptr, {&Menu_Help, "Menu_Help", "帮助(&H)", nullptr});
    makeItem(Menu_Help, {&Menu_Help_About, "Menu_Help_About", "关于(&A)", nullptr});
    SetMenu(MainMenu1);
    // Shortcuts work wherever the focus is in the window.
    for (TMenuItem *item : {Menu_File_Save, Menu_Operate_RunCmd, Menu_Operate_GoHome,
                            Menu_Operate_AddPose, Menu_Operate_Record}) {
        // The list names the five items given a shortcut above; an item that gains one later has
        // to be added here as well.
        addAction(item);
        item->setShortcutContext(Qt::WindowShortcut);
    }
}
