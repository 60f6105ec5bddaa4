// The virtual board's sixteen servos drawn live, with the last texts it received.
#pragma once

#include "ServoModel.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QTransform>
#include <QWidget>

namespace kxsim {

class ServoBoardView : public QWidget {
    Q_OBJECT

public:
    // Watches `board` (owned by the caller, written from any thread) at the screen's pace.
    ServoBoardView(const BoardState &board, std::chrono::milliseconds servoPer60,
                   QWidget *parent = nullptr);

    const ServoModel &model() const { return m_model; }
    // Takes the board's state and moves the servos on by `elapsed`; the timer calls it.
    void step(ServoModel::Seconds elapsed);

    // Where a channel's figure and its horn's pivot are, in the widget's coordinates.
    QRectF cellRect(int channel) const;
    QPointF hornPivot(int channel) const;
    // The strip of received texts, in the widget's coordinates.
    QRectF receivedRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onTick();
    // The fixed canvas the painting is laid out on, scaled and centred in the widget.
    QTransform canvasTransform() const;
    void paintServo(QPainter &painter, int channel, const QRectF &cell) const;
    // Drawn about the horn's pivot.
    void paintTrails(QPainter &painter, int channel) const;
    void paintReceived(QPainter &painter, const QRectF &strip) const;

    const BoardState &m_board;
    ServoModel m_model;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace kxsim
