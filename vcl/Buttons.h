// TSpeedButton: a flat tool button with a picture and a tooltip, no caption.
#pragma once

#include <QToolButton>
#include <functional>

#include "StdCtrls.h"

class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    QString Hint() const { return m_hint; }
    // Shown as plain text whatever it holds.
    void SetHint(const QString &hint);
    // The picture, already with its transparent colour applied; drawn centred at its own size.
    void SetGlyph(const QPixmap &glyph);
    QPixmap Glyph() const { return m_glyph; }
    std::function<void(QObject *)> OnClick;

private:
    QPixmap m_glyph;
    QString m_hint;
};
