// Panels, bevels, images, the tool band, and the timer.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QObject>
#include <functional>
#include <optional>

#include "AbsoluteTimer.h"
#include "StdCtrls.h"

class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
};

// A groove: `Box` draws a lowered frame (a 3-pixel wide one reads as a vertical groove),
// `TopLine` a lowered line along the top edge.
class TBevel : public QWidget {
    Q_OBJECT
public:
    enum Shape { Box, TopLine };
    explicit TBevel(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    void SetShape(Shape shape);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape = Box;
};

class TImage : public QLabel {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES
    // Shows the picture at its own size; the caller makes its background transparent.
    void SetPicture(const QPixmap &picture);
};

// The tool band: a raised band with a grip on its left, holding one panel.
class TControlBar : public QFrame {
    Q_OBJECT
public:
    explicit TControlBar(QWidget *parent = nullptr);
    VCL_CONTROL_PROPERTIES

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A window-message timer. While enabled with an interval of 0 or below it gives no ticks; a
// new interval restarts a running timer's period, the same interval leaves it undisturbed.
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject *parent = nullptr);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    int Interval() const { return m_interval; }
    void SetInterval(int interval);
    std::function<void(QObject *)> OnTimer;
    // True while ticks are actually being delivered.
    bool IsTicking() const { return m_timer.isActive(); }
    // When the next tick is due on AbsoluteTimer::steadyNow(); nothing while not ticking.
    std::optional<int64_t> NextDue() const {
        return m_timer.isActive() ? std::optional<int64_t>(m_timer.nextDue()) : std::nullopt;
    }

private:
    void update();
    // Ticks keep to start + k * Interval, so a late tick never delays the ones after it.
    AbsoluteTimer m_timer;
    bool m_enabled = true;
    int m_interval = 1000;
};
