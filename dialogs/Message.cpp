#include "Message.h"

#include <algorithm>

TMessageForm::TMessageForm(QWidget *owner) : TForm(owner) {
    setObjectName(QStringLiteral("MessageForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    SetCaption(QStringLiteral("信息提示"));

    LabelMessage = Make<TLabel>(QStringLiteral("LabelMessage"), Client());
    LabelMessage->AutoSize = false;
    LabelMessage->SetBounds(19, 48, 305, labelHeight);
    LabelMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont labelFont = font();
    labelFont.setPixelSize(labelPixelSize);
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
    FormCreate(this);
}

// The label keeps its place and width; a text longer than one line (English) wraps, and the
// label grows downwards into the free part of the window as far as the text needs.
void TMessageForm::SetMessage(const QString &text) {
    LabelMessage->SetCaption(text);
    LabelMessage->setWordWrap(true);
    QFont font = LabelMessage->font();
    font.setPixelSize(labelPixelSize);
    LabelMessage->setFont(font);
    const int room = Client()->height() - LabelMessage->y() - labelBottomMargin;
    // Smaller only for a text that does not fit even in several lines.
    while (LabelMessage->heightForWidth(LabelMessage->width()) > room &&
           font.pixelSize() > minimumLabelPixelSize) {
        font.setPixelSize(font.pixelSize() - 1);
        LabelMessage->setFont(font);
    }
    LabelMessage->resize(
        LabelMessage->width(),
        std::clamp(LabelMessage->heightForWidth(LabelMessage->width()), labelHeight, room));
}

void TMessageForm::FormCreate(QObject *) {
    Timer1->SetEnabled(true);
}

void TMessageForm::FormClose(QObject *) {
    Timer1->SetEnabled(false);
}

// The scan no longer holds the GUI thread, so the application's own loop runs pending messages;
// the timer only keeps the window in front.
void TMessageForm::Timer1Timer(QObject *) {
    raise();
}

void TMessageForm::Button1Click(QObject *) {}
