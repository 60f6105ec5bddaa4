/*
 * Draws the simple framed controls and delivers timer ticks. The bevel and the tool band paint
 * their edges from the palette's dark and light colours, so they follow the colour scheme. The
 * timer keeps the wanted state in its enabled flag and interval, and passes changes through
 * update(), which starts or stops the underlying AbsoluteTimer; each tick then reaches OnTimer
 * inside runGuarded().
 */
#include "ExtCtrls.h"

#include "Dialogs.h"

#include <QPainter>

TPanel::TPanel(QWidget *parent) : QFrame(parent) {
    setFrameStyle(QFrame::NoFrame);
}

TBevel::TBevel(QWidget *parent) : QWidget(parent) {}

void TBevel::SetShape(Shape shape) {
    m_shape = shape;
    update();
}

void TBevel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    if (m_shape == TopLine) {
        p.setPen(dark);
        p.drawLine(0, 0, width() - 1, 0);
        p.setPen(light);
        p.drawLine(0, 1, width() - 1, 1);
        return;
    }
    // At a width of 3, r covers x 0 to 1, which puts a dark line directly beside a light one. The
    // light lines come second and so take the two corners they share with the dark ones.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.setPen(dark);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(light);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

TImage::TImage(QWidget *parent) : QLabel(parent) {}

void TImage::SetPicture(const QPixmap &picture) {
    setPixmap(picture);
    // A null picture clears the label but keeps its size. A 200 x 100 pixmap with a device pixel
    // ratio of 2 gives a label of 100 x 50.
    if (!picture.isNull())
        resize(picture.deviceIndependentSize().toSize());
}

TControlBar::TControlBar(QWidget *parent) : QFrame(parent) {}

void TControlBar::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // Raised band frame and a two-line grip to the left of the band's panel.
    const QRect band = rect().adjusted(1, 1, -2, -2);
    p.setPen(light);
    p.drawLine(band.topLeft(), band.topRight());
    p.drawLine(band.topLeft(), band.bottomLeft());
    p.setPen(dark);
    p.drawLine(band.bottomLeft(), band.bottomRight());
    p.drawLine(band.topRight(), band.bottomRight());
    for (int x : {4, 7}) {
        p.setPen(light);
        p.drawLine(x, 5, x, height() - 6);
        p.setPen(dark);
        p.drawLine(x + 1, 5, x + 1, height() - 6);
    }
}

TTimer::TTimer(QObject *parent) : QObject(parent) {
    // A timer whose signals are blocked (QSignalBlocker) drops its ticks meanwhile.
    connect(&m_timer, &AbsoluteTimer::timeout, this, [this] {
        // The tick is a signal of m_timer, not of this object, so blocking this object's signals
        // would not hold it back without the explicit test.
        if (OnTimer && !signalsBlocked())
            runGuarded([this] { OnTimer(this); });
    });
    // The defaults are enabled and 1000 ms, so a new timer starts without any further call.
    update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

void TTimer::SetInterval(int interval) {
    if (interval == m_interval)
        return;
    m_interval = interval;
    m_timer.stop();
    update();
}

void TTimer::update() {
    if (m_enabled && m_interval > 0) {
        // A timer already running at this interval is left alone, because a restart would shift
        // the ticks that follow.
        if (!m_timer.isActive() || m_timer.interval() != m_interval)
            m_timer.start(m_interval);
    } else {
        m_timer.stop();
    }
}
