// The view's opening place beside the main window.
#include "ViewPlacement.h"

#include <algorithm>

namespace kxsim {

namespace {
// Room between the two windows.
constexpr int gap = 12;
} // namespace

QRect placeBeside(const QSize &view, const QSize &minimum, const QSize &other,
                  const QRect &screen) {
    QRect centred(QPoint(0, 0), other);
    centred.moveCenter(screen.center());
    const int roomRight = screen.right() - centred.right() - gap;
    const int roomLeft = centred.left() - gap - screen.left();
    const bool right = roomRight >= roomLeft;
    const int room = right ? roomRight : roomLeft;

    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. Too little room yields the minimum width.
    const int width = std::clamp(room, minimum.width(), std::max(minimum.width(), view.width()));
    const int height = std::max(minimum.height(), view.height() * width / view.width());
    // QRect::right() is the last pixel inside, hence the + 1. On a screen 1920 wide, a window 1200
    // wide spans 360 to 1559, leaving 348 on both sides, and the view starts at 1572.
    int x = right ? centred.right() + 1 + gap : centred.left() - gap - width;
    if (width > room)
        x = screen.right() + 1 - width;
    const int y = std::clamp(centred.top(), screen.top(),
                             std::max(screen.top(), screen.bottom() + 1 - height));
    return {std::max(x, screen.left()), y, width, height};
}

} // namespace kxsim
