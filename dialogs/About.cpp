// The About window's layout, its translation and the home page link.
#include "About.h"

#include "Pictures.h"
#include "ResManager.h"

#include "Dialogs.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
// The application's face for the language (see LanguageEnvironment), at the layout's sizes.
QFont labelFont(const QFont &base, int pixelSize, bool bold) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Room kept between a label and the window's right edge.
constexpr int rightMargin = 8;

// A label whose text would run past the window's right edge wraps at its blanks instead, growing
// downward; the window keeps its size.
void fitWithin(TLabel *label, int right) {
    const int room = right - rightMargin - label->x();
    if (label->width() <= room || room <= 0)
        return;
    label->setWordWrap(true);
    label->resize(room, label->heightForWidth(room));
}
} // namespace

TAboutForm::TAboutForm(QWidget *owner, const TResManager *language)
    : TForm(owner), m_language(language) {
    setObjectName(QStringLiteral("AboutForm"));
    SetCaption(QStringLiteral("关于"));
    const QFont textFont = labelFont(font(), 12, false);

    Panel1 = Make<TPanel>(QStringLiteral("Panel1"), Client());
    Panel1->SetBounds(0, 0, 404, 233);

    Image1 = Make<TImage>(QStringLiteral("Image1"), Panel1);
    Image1->SetBounds(16, 13, 120, 120);
    Image1->SetPicture(transparentPicture(loadResourcePicture(QStringLiteral("logo.bmp"))));

    // Labels size themselves to their text: place first, then set the font and the text.
    const auto makeLabel = [this](const QString &name, int left, int top, const QFont &font,
                                  const QString &caption) {
        auto *label = Make<TLabel>(name, Panel1);
        label->SetBounds(left, top, 0, 0);
        label->setFont(font);
        label->SetCaption(caption);
        return label;
    };
    const auto makeLine = [this](const QString &name, int top) {
        auto *bevel = Make<TBevel>(name, Panel1);
        bevel->SetBounds(160, top, 220, 9);
        bevel->SetShape(TBevel::TopLine);
        return bevel;
    };

    LabelTitle = makeLabel(QStringLiteral("LabelTitle"), 157, 20, labelFont(font(), 16, true),
                           QStringLiteral("ORVN-16舵机控制器"));
    Bevel1 = makeLine(QStringLiteral("Bevel1"), 56);
    LabelVersion = makeLabel(QStringLiteral("LabelVersion"), 160, 72, textFont,
                             QStringLiteral("程序版本：1.13.1.1"));
    LabelVersion1 = makeLabel(QStringLiteral("LabelVersion1"), 160, 88, textFont,
                              QStringLiteral("驱动版本：1.12.1226.0"));
    LabelVersion2 = makeLabel(QStringLiteral("LabelVersion2"), 160, 104, textFont,
                              QStringLiteral("固件版本：1.0.0.0"));
    Bevel2 = makeLine(QStringLiteral("Bevel2"), 128);
    LabelHomepage = makeLabel(QStringLiteral("LabelHomepage"), 160, 144, textFont,
                              QStringLiteral("主页：") + homePageAddress);
    QPalette linkPalette = LabelHomepage->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    LabelHomepage->setPalette(linkPalette);
    LabelHomepage->setCursor(Qt::PointingHandCursor);
    LabelHomepage->OnClick = [this](QObject *sender) { LabelHomepageClick(sender); };
    Bevel3 = makeLine(QStringLiteral("Bevel3"), 168);
    LabelCopyright1 = makeLabel(QStringLiteral("LabelCopyright1"), 160, 184, textFont,
                                QStringLiteral("Copyright (C) 2024-2026 Tarvik"));
    LabelCopyright2 = makeLabel(QStringLiteral("LabelCopyright2"), 160, 208, textFont,
                                QStringLiteral("Tarvik Servo Works"));

    ButtonAbout = Make<TButton>(QStringLiteral("ButtonAbout"), Client());
    ButtonAbout->SetBounds(160, 240, 75, 25);
    ButtonAbout->SetCaption(QStringLiteral("确定"));
    ButtonAbout->OnClick = [this](QObject *sender) { ButtonAboutClick(sender); };
    // The only button: Return and Escape both close the window.
    ButtonAbout->SetDefault(true);
    ButtonAbout->Cancel = true;
    ButtonAbout->setFocus(Qt::OtherFocusReason);

    SetClientSize(404, 282);
    CentreOn(owner);
    runGuarded([this] { FormCreate(this); });
}

// Without a language manager (start-up stopped before it was made) the built-in texts stay.
void TAboutForm::FormCreate(QObject *) {
    if (m_language)
        m_language->ApplyLanguage(this);
    for (TLabel *label : {LabelTitle, LabelVersion, LabelVersion1, LabelVersion2, LabelHomepage,
                          LabelCopyright1, LabelCopyright2})
        fitWithin(label, Panel1->width());
}

// The address, not the label's (possibly translated) text, is what opens. Whether anything
// could open it is not reported.
void TAboutForm::LabelHomepageClick(QObject *) {
    QDesktopServices::openUrl(QUrl(homePageAddress));
}

void TAboutForm::ButtonAboutClick(QObject *) {
    close();
}
