// The view's opening place beside the main window.
#include "ViewPlacement.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kxsim {

namespace {
// Room between the two windows.
constexpr int gap = 12;

enum class Side { Right, Left, Below, Above };

// The view's own size, its shape kept, as large as fits in `room` (frame included) but no
// larger than `view`.
QSize sizeIn(const QSize &room, const QSize &view, const QSize &frame) {
    const QSize inside = room - frame;
    if (inside.width() <= 0 || inside.height() <= 0)
        return {0, 0};
    int width = std::min(view.width(), inside.width());
    int height = view.height() * width / view.width();
    if (height > inside.height()) {
        height = inside.height();
        width = view.width() * height / view.height();
    }
    return {width, height};
}

} // namespace

QRect placeBeside(const QSize &view, const QSize &minimum, const QSize &frame, const QSize &other,
                  const QRect &screen) {
    QRect centred(QPoint(0, 0), other);
    centred.moveCenter(screen.center());
    const int roomRight = screen.right() - centred.right() - gap;
    const int roomLeft = centred.left() - gap - screen.left();
    const int roomBelow = screen.bottom() - centred.bottom() - gap;
    const int roomAbove = centred.top() - gap - screen.top();

    const auto room = [&](Side side) {
        switch (side) {
        case Side::Right:
            return QSize(roomRight, screen.height());
        case Side::Left:
            return QSize(roomLeft, screen.height());
        case Side::Below:
            return QSize(screen.width(), roomBelow);
        case Side::Above:
            return QSize(screen.width(), roomAbove);
        }
        return QSize();
    };
    // The frame at `size` (the view's own) on `side`, aligned with the main window's top or left
    // edge as far as the screen allows.
    const auto placed = [&](Side side, const QSize &size) {
        const QSize outer = size + frame;
        const int alignedY =
            std::clamp(centred.top(), screen.top(),
                       std::max(screen.top(), screen.bottom() + 1 - outer.height()));
        const int alignedX =
            std::clamp(centred.left(), screen.left(),
                       std::max(screen.left(), screen.right() + 1 - outer.width()));
        switch (side) {
        case Side::Right:
            return QRect(QPoint(centred.right() + 1 + gap, alignedY), outer);
        case Side::Left:
            return QRect(QPoint(centred.left() - gap - outer.width(), alignedY), outer);
        case Side::Below:
            return QRect(QPoint(alignedX, centred.bottom() + 1 + gap), outer);
        case Side::Above:
            return QRect(QPoint(alignedX, centred.top() - gap - outer.height()), outer);
        }
        return QRect();
    };

    // Ties go to the first: the right, as a reader looks on from the main window.
    constexpr std::array sides{Side::Right, Side::Left, Side::Below, Side::Above};
    std::optional<Side> best;
    QSize bestSize;
    for (const Side side : sides) {
        const QSize size = sizeIn(room(side), view, frame);
        if (size.width() < minimum.width() || size.height() < minimum.height())
            continue;
        if (!best || size.width() > bestSize.width()) {
            best = side;
            bestSize = size;
        }
    }
    if (best)
        return placed(*best, bestSize);

    // No room anywhere: at its smallest, against the edge of the screen with the most room.
    const QSize outer = minimum + frame;
    const bool right = roomRight >= roomLeft;
    const int x = right ? screen.right() + 1 - outer.width() : screen.left();
    const int y = std::clamp(centred.top(), screen.top(),
                             std::max(screen.top(), screen.bottom() + 1 - outer.height()));
    return {std::max(x, screen.left()), y, outer.width(), outer.height()};
}

} // namespace kxsim
