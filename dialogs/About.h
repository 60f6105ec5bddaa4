// The About window: product title, versions, the maker's logo, home page link and copyright.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <QString>

class TResManager;

// The maker's home page: shown in the link's built-in text and opened by a click on it.
inline const QString homePageAddress = QStringLiteral("https://tarvik.example.com/");

class TAboutForm : public TForm {
    Q_OBJECT
public:
    // Builds the layout and translates it with `language` (FormCreate); without a manager the
    // built-in texts stay.
    TAboutForm(QWidget *owner, const TResManager *language);

    TPanel *Panel1;
    TImage *Image1;
    TLabel *LabelTitle;
    TBevel *Bevel1;
    TLabel *LabelVersion;
    TLabel *LabelVersion1;
    TLabel *LabelVersion2;
    TBevel *Bevel2;
    TLabel *LabelHomepage;
    TBevel *Bevel3;
    TLabel *LabelCopyright1;
    TLabel *LabelCopyright2;
    TButton *ButtonAbout;

    void FormCreate(QObject *sender);
    void LabelHomepageClick(QObject *sender);
    void ButtonAboutClick(QObject *sender);

private:
    const TResManager *m_language;
};
