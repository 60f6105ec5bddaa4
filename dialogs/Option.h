// The Options dialog: language, command editing, looping and the interval of the sequence timer.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

#include <QString>

class TOptionForm : public TForm {
    Q_OBJECT
public:
    // Builds the layout and fills it from the main window (FormCreate).
    explicit TOptionForm(QWidget *owner);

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
};

// The language list maps by position: 0 "chs", 1 "cht", 2 "eng".
// Position of a code in the list, compared exactly; -1 for any other code.
int languagePosition(const QString &code);
// Code of a list position; any other position (none selected, too large) keeps `current`.
QString languageCodeAt(int position, const QString &current);
