/*
 * Builds a fixed-size notice window whose text SetMessage can replace at any time. A timer,
 * started as the last step of construction and stopped when the window closes, raises the window
 * on each tick and runs the application's pending events.
 */
#include "Message.h"

#include <QApplication>

TMessageForm::TMessageForm(QWidget *owner) : TForm(owner) {
    setObjectName(QStringLiteral("MessageForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    SetCaption(QStringLiteral("信息提示"));

    LabelMessage = Make<TLabel>(QStringLiteral("LabelMessage"), Client());
    LabelMessage->AutoSize = false;
    LabelMessage->SetBounds(19, 48, 305, 33);
    QFont labelFont = font();
    labelFont.setPixelSize(21);
    labelFont.setBold(true);
    LabelMessage->setFont(labelFont);
    LabelMessage->SetCaption(QStringLiteral("系统正在处理数据，请稍候..."));

    Button1 = Make<TButton>(QStringLiteral("Button1"), Client());
    Button1->SetBounds(135, 104, 75, 25);
    Button1->SetCaption(QStringLiteral("确定"));
    Button1->setVisible(false);
    Button1->OnClick = [this](QObject *sender) { Button1Click(sender); };

    Timer1 = Make<TTimer>(QStringLiteral("Timer1"), this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(100);
    Timer1->OnTimer = [this](QObject *sender) { Timer1Timer(sender); };

    OnClose = [this](QObject *sender) { FormClose(sender); };
    SetClientSize(344, 142);
    CentreOn(owner);
    // Last, because it starts Timer1, which must exist by then with its interval and handler set.
    FormCreate(this);
}

void TMessageForm::SetMessage(const QString &text) {
    LabelMessage->SetCaption(text);
}

void TMessageForm::FormCreate(QObject *) {
    Timer1->SetEnabled(true);
}

void TMessageForm::FormClose(QObject *) {
    Timer1->SetEnabled(false);
}

void TMessageForm::Timer1Timer(QObject *) {
    raise();
    // Other handlers run nested inside this call, the close handler among them, so nothing after
    // it relies on the window's state.
    QApplication::processEvents();
}

void TMessageForm::Button1Click(QObject *) {}
