// Painting in fixed units on a canvas scaled to the window, so it is sharp at any size.
#include "ServoBoardView.h"

#include <QPainter>
#include <QPainterPath>

namespace kxsim {

namespace {

// Layout in canvas units, which paintEvent() maps to widget pixels. Across: (640 - 2 * 12) / 8 =
// 77 per column. Down: two rows of 128 + 4 end at 276, the strip starts at 280 and is 52 high.
// stripTop counts exactly two rows, so a third would need a taller canvas and a new stripTop.
constexpr QSizeF canvas(640, 344);
constexpr int columns = 8;
constexpr qreal margin = 12;
constexpr qreal cellWidth = (canvas.width() - 2 * margin) / columns;
constexpr qreal cellHeight = 128;
constexpr qreal cellGap = 4;
constexpr qreal stripTop = 2 * (cellHeight + cellGap) + margin + 4;
constexpr qreal bodyRadius = 22;
constexpr qreal rangeRadius = 31;
constexpr qreal hornLength = 29;
constexpr qreal maxChipWidth = 190;

// Blends each colour channel linearly: amount 0 gives `from`, 1 gives `to`. The result is opaque,
// as alpha is not carried over.
QColor mix(const QColor &from, const QColor &to, qreal amount) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                            from.greenF() + (to.greenF() - from.greenF()) * amount,
                            from.blueF() + (to.blueF() - from.blueF()) * amount);
}

// Channels fill the rows from left to right. Channel 9 is row 1, column 1: x = 12 + 77 + 2 = 91, y
// = 12 + 132 = 144, size 73 by 128. The channel is not checked here, so 16 would land on the
// strip.
QRectF canvasCell(int channel) {
    const int row = channel / columns;
    const int column = channel % columns;
    return {margin + column * cellWidth + cellGap / 2, margin + row * (cellHeight + cellGap),
            cellWidth - cellGap, cellHeight};
}

QPointF canvasPivot(const QRectF &cell) {
    return {cell.center().x(), cell.top() + 68};
}

const QRectF canvasStrip(margin, stripTop, canvas.width() - 2 * margin,
                         canvas.height() - stripTop - margin);

// Sized in pixels, not points, so that text keeps its proportion to the canvas and scales with it.
// A fractional size is cut to a whole number.
QFont pixelFont(const QFont &base, qreal size, bool bold = false) {
    QFont font = base;
    font.setPixelSize(int(size));
    font.setBold(bold);
    return font;
}

} // namespace

ServoBoardView::ServoBoardView(const BoardState &board, std::chrono::milliseconds servoPer60,
                               QWidget *parent)
    : QWidget(parent), m_board(board), m_model(servoPer60) {
    // A third of the drawing still shows every servo and its horn: small enough to open beside
    // the main window on a 1280-wide screen.
    setMinimumSize((canvas / 3).toSize());
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(16);
    // The 16 ms interval only sets how often the view looks at the board; how far a horn turns
    // comes from the time m_clock measures, so a late tick makes a larger step.
    connect(&m_timer, &QTimer::timeout, this, &ServoBoardView::onTick);
    m_timer.start();
    m_clock.start();
}

QSize ServoBoardView::sizeHint() const {
    return canvas.toSize();
}

void ServoBoardView::onTick() {
    step(std::chrono::nanoseconds(m_clock.nsecsElapsed()));
    m_clock.restart();
}

void ServoBoardView::step(ServoModel::Seconds elapsed) {
    // Sync comes first, so a new command starts turning its horn in this same step. advance() must
    // stay on the left of ||: on the right it would be skipped whenever sync() reported a change.
    // With nothing changed, no repaint is asked for.
    const bool synced = m_model.sync(m_board.snapshot());
    if (m_model.advance(elapsed) || synced)
        update();
}

QTransform ServoBoardView::canvasTransform() const {
    // One uniform scale, centred, keeps the servos round whatever the window's shape.
    const qreal scale = std::min(width() / canvas.width(), height() / canvas.height());
    // Points are scaled first and then shifted, so the offset is in widget pixels. A 1280 by 344
    // widget gets scale min(2, 1) = 1 and an offset of (320, 0).
    return QTransform::fromTranslate((width() - canvas.width() * scale) / 2,
                                     (height() - canvas.height() * scale) / 2)
        .scale(scale, scale);
}

// Uses the same layout and transform as the painting, so the answer matches what is drawn, but
// only until the widget is resized.
QRectF ServoBoardView::cellRect(int channel) const {
    return canvasTransform().mapRect(canvasCell(channel));
}

QPointF ServoBoardView::hornPivot(int channel) const {
    return canvasTransform().map(canvasPivot(canvasCell(channel)));
}

QRectF ServoBoardView::receivedRect() const {
    return canvasTransform().mapRect(canvasStrip);
}

void ServoBoardView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Filled before the transform is set, because rect() is in widget pixels and must also cover
    // the bands beside or above the canvas.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setTransform(canvasTransform());
    for (int channel = 0; channel < kxproto::channelCount; ++channel)
        paintServo(painter, channel, canvasCell(channel));
    paintReceived(painter, canvasStrip);
}

// Paints in layers, later ones covering earlier ones: cell, range, body, trails, target mark,
// horn. The model supplies all values; nothing is changed here.
void ServoBoardView::paintServo(QPainter &painter, int channel, const QRectF &cell) const {
    const QPalette &colours = palette();
    const QColor text = colours.color(QPalette::WindowText);
    QColor outline = text;
    outline.setAlphaF(0.35);

    const QColor base = colours.color(QPalette::Base);
    painter.setPen(QPen(outline, 1));
    // A fresh command tints the cell 55 % of the way to the highlight colour, and the tint fades
    // with the model's highlight.
    painter.setBrush(
        mix(base, colours.color(QPalette::Highlight), 0.55 * m_model.highlight(channel)));
    painter.drawRoundedRect(cell, 6, 6);

    painter.setPen(text);
    painter.setFont(pixelFont(font(), 14, true));
    painter.drawText(QRectF(cell.left(), cell.top() + 4, cell.width(), 18), Qt::AlignCenter,
                     QString::number(channel));

    const QPointF centre = canvasPivot(cell);
    // The range the horn can sweep, from -90 (left) over 0 (up) to +90 (right).
    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from the right, so 0 to 180 *
    // 16 is the upper half.
    painter.drawArc(QRectF(centre - QPointF(rangeRadius, rangeRadius),
                           QSizeF(2 * rangeRadius, 2 * rangeRadius)),
                    0, 180 * 16);

    painter.setPen(QPen(outline, 1.5));
    painter.setBrush(colours.color(QPalette::Button));
    painter.drawEllipse(centre, bodyRadius, bodyRadius);

    // From here to the matching restore the origin is the pivot and up is negative y. Positive
    // rotation is clockwise, so +90 points right.
    painter.save();
    painter.translate(centre);
    paintTrails(painter, channel);
    // Where the command sends the horn: a mark on the range while the horn is on its way.
    painter.save();
    // Rotated inside its own save, else the horn's angle below would add to this one. At 2500 us
    // the angle is +90 and the tip, 30 units out, lies to the right, just past the end of a horn
    // (29) that has arrived.
    painter.rotate(m_model.targetAngle(channel));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.color(QPalette::Highlight));
    QPainterPath mark;
    mark.moveTo(0, -rangeRadius + 1);
    mark.lineTo(-4, -rangeRadius - 6);
    mark.lineTo(4, -rangeRadius - 6);
    mark.closeSubpath();
    painter.drawPath(mark);
    painter.restore();

    painter.rotate(m_model.angle(channel));
    painter.setPen(Qt::NoPen);
    painter.setBrush(text);
    // Reaches 29 units out and 6 behind the pivot; a corner radius of half the width rounds both
    // ends.
    painter.drawRoundedRect(QRectF(-4.5, -hornLength, 9, hornLength + 6), 4.5, 4.5);
    painter.setBrush(colours.color(QPalette::Button));
    painter.drawEllipse(QPointF(0, 0), 2.5, 2.5);
    painter.restore();

    painter.setPen(text);
    painter.setFont(pixelFont(font(), 13));
    // This is the commanded pulse, not the horn's present angle, so it changes at once while the
    // horn still turns.
    painter.drawText(QRectF(cell.left(), cell.bottom() - 26, cell.width(), 20), Qt::AlignCenter,
                     QString::number(m_model.value(channel)) + QStringLiteral(" µs"));
}

// Expects the origin at the pivot and an unrotated painter. Each mark turns within its own save,
// so angles do not add up.
void ServoBoardView::paintTrails(QPainter &painter, int channel) const {
    // Faint earlier commands on the scale and earlier horns over the body: even steps for a
    // smooth move, one distant mark and an even sweep for a jump.
    const QPalette &colours = palette();
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const TrailMark &mark : m_model.commandTrail(channel)) {
        QColor colour = colours.color(QPalette::Highlight);
        colour.setAlphaF(0.6 * mark.strength);
        painter.save();
        painter.rotate(mark.angle);
        painter.setBrush(colour);
        painter.drawRect(QRectF(-1.25, -rangeRadius - 7, 2.5, 8));
        painter.restore();
    }
    for (const TrailMark &mark : m_model.hornTrail(channel)) {
        QColor colour = colours.color(QPalette::WindowText);
        colour.setAlphaF(0.3 * mark.strength);
        painter.save();
        painter.rotate(mark.angle);
        painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
        // With its round cap the line ends 28.5 units out and is 3 wide, so the horn, 29 long and
        // 9 wide, hides a mark at its own angle.
        painter.drawLine(QPointF(0, -6), QPointF(0, -hornLength + 2));
        painter.restore();
    }
    painter.restore();
}

void ServoBoardView::paintReceived(QPainter &painter, const QRectF &strip) const {
    const QPalette &colours = palette();
    const QColor text = colours.color(QPalette::WindowText);
    const QColor dim = colours.color(QPalette::PlaceholderText);
    QColor outline = text;
    outline.setAlphaF(0.35);

    painter.setPen(dim);
    painter.setFont(pixelFont(font(), 12));
    painter.drawText(QRectF(strip.left(), strip.top(), strip.width(), 16),
                     Qt::AlignLeft | Qt::AlignVCenter, tr("Received, newest first"));

    const QFont chipFont = pixelFont(font(), 13);
    QFont ignoredFont = chipFont;
    ignoredFont.setStrikeOut(true);
    const QFont tagFont = pixelFont(font(), 11, true);
    const QFontMetricsF chipMetrics(chipFont);
    const QFontMetricsF tagMetrics(tagFont);
    const qreal top = strip.top() + 20;
    const qreal height = 26;
    const qreal padding = 7;
    qreal x = strip.left();
    // Chips are laid out from the left, newest first, until one no longer fits.
    for (const ReceivedText &received : m_model.recent()) {
        const bool ignored = received.action == Board::Action::Ignored;
        QString tag;
        if (ignored)
            tag = tr("ignored");
        else if (received.action == Board::Action::Probe)
            tag = tr("probe");
        const qreal tagWidth = tag.isEmpty() ? 0 : tagMetrics.horizontalAdvance(tag) + padding;
        // Room for the line alone, after padding and tag. With no tag, x = 12 gives min(190, 616)
        // - 14 = 176, and x = 500 gives 128 - 14 = 114. When not even a short stub fits, the loop
        // ends, so older texts are not tried in the space left.
        const qreal room = std::min(maxChipWidth, strip.right() - x) - 2 * padding - tagWidth;
        if (room < chipMetrics.horizontalAdvance(QStringLiteral("#00P0…")))
            break;
        // Reading through c_str() stops at a zero byte in the text. The line is cut to `room`,
        // which keeps the chip within maxChipWidth and the strip.
        const QString line =
            chipMetrics.elidedText(QString::fromUtf8(received.line.c_str()), Qt::ElideRight, room);
        const qreal lineWidth = chipMetrics.horizontalAdvance(line);
        const QRectF chip(x, top, lineWidth + tagWidth + 2 * padding, height);

        QPen border(outline, 1.2);
        if (ignored)
            border.setStyle(Qt::DashLine);
        painter.setPen(border);
        painter.setBrush(ignored ? Qt::NoBrush : QBrush(colours.color(QPalette::Base)));
        painter.drawRoundedRect(chip, 5, 5);

        painter.setPen(ignored ? dim : text);
        painter.setFont(ignored ? ignoredFont : chipFont);
        painter.drawText(QRectF(chip.left() + padding, top, lineWidth + 1, height),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        if (!tag.isEmpty()) {
            painter.setPen(dim);
            painter.setFont(tagFont);
            // tagWidth already includes one padding, which becomes the gap on the right. With a
            // line of 60 and a tag of 40 + 7, the chip is 121 wide: the line takes 7 to 67, the
            // tag 74 to 114.
            painter.drawText(
                QRectF(chip.right() - padding - tagWidth + padding, top, tagWidth, height),
                Qt::AlignLeft | Qt::AlignVCenter, tag);
        }
        x = chip.right() + 6;
    }
}

} // namespace kxsim
