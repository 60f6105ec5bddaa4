// The progress window shown while the ports are scanned. It is never translated.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

class TMessageForm : public TForm {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget *owner);

    TLabel *LabelMessage;
    TButton *Button1;
    TTimer *Timer1;

    void SetMessage(const QString &text);
    void FormCreate(QObject *sender);
    void FormClose(QObject *sender);
    void Timer1Timer(QObject *sender);
    void Button1Click(QObject *sender);
};
