// The Options dialog's layout and its filling from the main window's live options.
#include "Option.h"

#include "ResManager.h"

#include "Dialogs.h"

#include <array>

namespace {
const std::array<QLatin1StringView, 3> languageCodes{
    QLatin1StringView("chs"), QLatin1StringView("cht"), QLatin1StringView("eng")};
} // namespace

int languagePosition(const QString &code) {
    for (int i = 0; i < int(languageCodes.size()); ++i)
        if (code == languageCodes[i])
            return i;
    return -1;
}

QString languageCodeAt(int position, const QString &current) {
    if (position < 0 || position >= int(languageCodes.size()))
        return current;
    return QString(languageCodes[position]);
}

TOptionForm::TOptionForm(QWidget *owner, const TResManager *language, const CommandOptions &options)
    : TForm(owner), m_language(language), m_options(options) {
    setObjectName(QStringLiteral("OptionForm"));
    SetCaption(QStringLiteral("选项"));

    // Creation order is the component list that translation walks.
    GroupBoxLanguage = Make<TGroupBox>(QStringLiteral("GroupBoxLanguage"), Client());
    GroupBoxLanguage->SetBounds(16, 16, 249, 89);
    GroupBoxLanguage->SetCaption(QStringLiteral("语言设置"));

    ComboBoxLanguage = Make<TComboBox>(QStringLiteral("ComboBoxLanguage"), GroupBoxLanguage);
    ComboBoxLanguage->SetBounds(24, 36, 200, 21);
    ComboBoxLanguage->SetItems(
        {QStringLiteral("简体中文"), QStringLiteral("繁体中文"), QStringLiteral("英语")});
    ComboBoxLanguage->SetItemIndex(0);

    GroupBoxCmd = Make<TGroupBox>(QStringLiteral("GroupBoxCmd"), Client());
    GroupBoxCmd->SetBounds(16, 120, 249, 145);
    GroupBoxCmd->SetCaption(QStringLiteral("指令设置"));

    LabelCmdInterval = Make<TLabel>(QStringLiteral("LabelCmdInterval"), GroupBoxCmd);
    LabelCmdInterval->SetBounds(24, 96, 103, 13);
    LabelCmdInterval->SetCaption(QStringLiteral("指令间隔时间(ms)："));

    // The check boxes reach across the group (designed 97 and 129 wide) so that longer
    // translations in this platform's wider fonts are not cut off.
    CheckBoxCmdLoopRun = Make<TCheckBox>(QStringLiteral("CheckBoxCmdLoopRun"), GroupBoxCmd);
    CheckBoxCmdLoopRun->SetBounds(24, 64, 201, 17);
    CheckBoxCmdLoopRun->SetCaption(QStringLiteral("指令循环执行"));

    CheckBoxCmdEditable = Make<TCheckBox>(QStringLiteral("CheckBoxCmdEditable"), GroupBoxCmd);
    CheckBoxCmdEditable->SetBounds(24, 32, 201, 17);
    CheckBoxCmdEditable->SetCaption(QStringLiteral("启用指令编辑功能"));

    EditCmdInterval = Make<TEdit>(QStringLiteral("EditCmdInterval"), GroupBoxCmd);
    EditCmdInterval->SetBounds(136, 88, 57, 21);
    EditCmdInterval->SetText(QStringLiteral("500"));

    // Neither button is the default or the cancel button: Return and Escape do nothing
    // dialog-wide (Return on a focused button still clicks that button).
    ButtonOK = Make<TButton>(QStringLiteral("ButtonOK"), Client());
    ButtonOK->SetBounds(56, 288, 75, 25);
    ButtonOK->SetCaption(QStringLiteral("确定"));
    ButtonOK->ModalResult = mrOk;

    ButtonCancel = Make<TButton>(QStringLiteral("ButtonCancel"), Client());
    ButtonCancel->SetBounds(152, 288, 75, 25);
    ButtonCancel->SetCaption(QStringLiteral("取消"));
    ButtonCancel->ModalResult = mrCancel;

    // The loop box comes before the editing box, although it stands below it.
    const QList<QWidget *> order{ComboBoxLanguage, CheckBoxCmdLoopRun, CheckBoxCmdEditable,
                                 EditCmdInterval,  ButtonOK,           ButtonCancel};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    SetClientSize(284, 342);
    CentreOn(owner);
    runGuarded([this] { FormCreate(this); });
}

// Shows the main window's live options. Without a language manager (start-up stopped before
// it was made) the dialog keeps its built-in texts and the list its first position.
void TOptionForm::FormCreate(QObject *) {
    if (m_language)
        m_language->ApplyLanguage(this);
    const int position = languagePosition(m_language ? m_language->Language : QString());
    if (position >= 0)
        ComboBoxLanguage->SetItemIndex(position);
    CheckBoxCmdEditable->SetChecked(m_options.editable);
    CheckBoxCmdLoopRun->SetChecked(m_options.loopRun);
    EditCmdInterval->SetText(QString::number(m_options.interval));
}
