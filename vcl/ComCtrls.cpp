#include "ComCtrls.h"

#include "Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QWheelEvent>

TTrackBar::TTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    // Tab reaches the slider; a click gives it the focus in mousePressEvent, so the middle and
    // right buttons leave the focus (and the selected channel) where it was.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QSlider::valueChanged, this, [this] { fireChange(); });
}

void TTrackBar::fireChange() {
    if (OnChange)
        runGuarded([this] { OnChange(this); });
}

void TTrackBar::fireRelease() {
    m_releasing = true;
    fireChange();
    m_releasing = false;
}

void TTrackBar::focusInEvent(QFocusEvent *event) {
    QSlider::focusInEvent(event);
    if (OnEnter)
        runGuarded([this] { OnEnter(this); });
}

void TTrackBar::keyPressEvent(QKeyEvent *event) {
    // Qt's slider takes Up and Page Up toward the maximum, and Shift or Ctrl change its steps;
    // the left-to-right trackbar this layout was drawn for takes them toward the minimum, like
    // Left, and ignores both modifiers.
    const Qt::KeyboardModifiers plain =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier;
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    if ((event->modifiers() & ~plain) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            action = QAbstractSlider::SliderSingleStepSub;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            action = QAbstractSlider::SliderSingleStepAdd;
            break;
        case Qt::Key_PageUp:
            action = QAbstractSlider::SliderPageStepSub;
            break;
        case Qt::Key_PageDown:
            action = QAbstractSlider::SliderPageStepAdd;
            break;
        case Qt::Key_Home:
            action = QAbstractSlider::SliderToMinimum;
            break;
        case Qt::Key_End:
            action = QAbstractSlider::SliderToMaximum;
            break;
        default:
            break;
        }
    }
    if (action == QAbstractSlider::SliderNoAction) {
        QSlider::keyPressEvent(event);
        return;
    }
    triggerAction(action);
    event->accept();
}

// The left button clicks beside the thumb (a page) or drags it. Qt's middle button would jump
// the thumb to the pointer and send it at once: a sudden servo move. The middle and right
// buttons do nothing, as on the trackbar the layout was drawn for.
void TTrackBar::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    QSlider::mousePressEvent(event);
}

void TTrackBar::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

void TTrackBar::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QSlider::mouseReleaseEvent(event);
    fireRelease();
}

void TTrackBar::wheelEvent(QWheelEvent *event) {
    // Without the focus the wheel would move this slider while its owner still acts for the one
    // focused before (a command for the wrong channel). Take the focus first; a slider that
    // cannot have it (its window is not active) leaves the wheel alone.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // One notch is 120; wheel up (away from the user) steps toward Min.
    m_wheelRemainder += delta;
    const int notches = m_wheelRemainder / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRemainder -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches == 0)
        return;
    const int step = QApplication::wheelScrollLines() * LineSize();
    SetPosition(qBound(Min(), Position() - notches * step, Max()));
}

void TTrackBar::keyReleaseEvent(QKeyEvent *event) {
    QSlider::keyReleaseEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!event->isAutoRepeat())
            fireRelease();
        break;
    default:
        break;
    }
}

TRichEdit::TRichEdit(QWidget *parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A typed tab would go into saved files and to the board.
    setTabChangesFocus(true);
}

void TRichEdit::SetReadOnly(bool readOnly) {
    setReadOnly(readOnly);
    if (readOnly)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TRichEdit::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::InsertLineSeparator) && !isReadOnly()) {
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TRichEdit::insertFromMimeData(const QMimeData *source) {
    if (!source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    text.replace(QChar::LineSeparator, u'\n');
    textCursor().insertText(text);
}

QString TStatusPanel::Text() const {
    return m_label ? m_label->text() : QString();
}
void TStatusPanel::SetText(const QString &text) {
    if (m_label)
        m_label->setText(text);
}
int TStatusPanel::Width() const {
    return m_label ? m_label->width() : 0;
}
int TStatusPanel::TextWidth() const {
    return m_label ? m_label->contentsRect().width() : 0;
}
QString TStatusPanel::Hint() const {
    return m_label ? m_label->toolTip() : QString();
}
void TStatusPanel::SetHint(const QString &hint) {
    if (m_label)
        m_label->setToolTip(hint);
}

TStatusBar::TStatusBar(QWidget *parent) : QFrame(parent) {
    m_simpleLabel = new QLabel(this);
    m_simpleLabel->hide();
}

void TStatusBar::SetPanels(const QList<int> &widths) {
    for (TStatusPanel &p : m_panels)
        delete p.m_label;
    m_panels.clear();
    m_widths = widths;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        TStatusPanel panel;
        panel.m_label = new QLabel(this);
        panel.m_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel.m_label->setContentsMargins(2, 0, 2, 0);
        panel.m_label->show();
        m_panels.append(panel);
    }
    arrange();
}

void TStatusBar::SetSimpleText(const QString &text) {
    m_simpleText = text;
    m_simpleLabel->setText(text);
}

void TStatusBar::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    arrange();
}

void TStatusBar::arrange() {
    int left = 0;
    for (qsizetype i = 0; i < m_panels.size(); ++i) {
        const bool last = i == m_panels.size() - 1;
        const int w = last ? qMax(m_widths.at(i), width() - left) : m_widths.at(i);
        m_panels[i].m_label->setGeometry(left, 2, w - 2, height() - 2);
        left += w;
    }
    m_simpleLabel->setGeometry(2, 2, width() - 4, height() - 2);
    m_simpleLabel->setVisible(m_panels.isEmpty());
}
