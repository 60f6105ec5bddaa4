/*
 * Sets up a flat icon-only button that takes no focus from clicks or Tab, and passes Qt's click to
 * OnClick, when set, through runGuarded().
 */
#include "Buttons.h"

#include "Dialogs.h"

#include <QTextDocument>

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, [this] {
        if (OnClick)
            runGuarded([this] { OnClick(this); });
    });
}

void TSpeedButton::SetGlyph(const QPixmap &glyph) {
    m_glyph = glyph;
    setIcon(QIcon(glyph));
    setIconSize(glyph.deviceIndependentSize().toSize());
}

void TSpeedButton::SetHint(const QString &hint) {
    m_hint = hint;
    // An empty hint must stay empty to show no tooltip; other text is escaped, so markup in it
    // appears as typed.
    setToolTip(hint.isEmpty() ? QString() : Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal));
}
