// The Options dialog: language, command editing, looping and the interval of the sequence timer.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

#include <QString>
#include <cstdint>

class TResManager;

// The main window's live command options that the dialog starts from.
struct CommandOptions {
    bool editable = false;
    bool loopRun = false;
    int32_t interval = 0;
};

class TOptionForm : public TForm {
    Q_OBJECT
public:
    // Builds the layout, translates it with `language` and fills it from `options`
    // (FormCreate).
    TOptionForm(QWidget *owner, const TResManager *language, const CommandOptions &options);

    TGroupBox *GroupBoxLanguage;
    TComboBox *ComboBoxLanguage;
    TGroupBox *GroupBoxCmd;
    TCheckBox *CheckBoxCmdLoopRun;
    TCheckBox *CheckBoxCmdEditable;
    TLabel *LabelCmdInterval;
    TEdit *EditCmdInterval;
    TButton *ButtonOK;
    TButton *ButtonCancel;

    void FormCreate(QObject *sender);

private:
    const TResManager *m_language;
    CommandOptions m_options;
};

// The language list maps by position: 0 "chs", 1 "cht", 2 "eng".
// Position of a code in the list, compared exactly; -1 for any other code.
int languagePosition(const QString &code);
// Code of a list position; any other position (none selected, too large) keeps `current`.
QString languageCodeAt(int position, const QString &current);
