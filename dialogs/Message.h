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

private:
    static constexpr int labelPixelSize = 21;
    static constexpr int minimumLabelPixelSize = 12;
    static constexpr int labelHeight = 33;
    // Kept free under the label when it grows.
    static constexpr int labelBottomMargin = 8;
};
