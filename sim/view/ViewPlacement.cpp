// The view's opening place beside the main window.
#include "ViewPlacement.h"

#include <algorithm>

namespace kxsim {

namespace {
// Room for the window frames between the two.
constexpr int gap = 12;
} // namespace

QPoint placeBeside(const QSize &view, const QSize &other, const QRect &screen) {
    QRect centred(QPoint(0, 0), other);
    centred.moveCenter(screen.center());
    int x = screen.right() + 1 - view.width();
    if (centred.right() + gap + view.width() <= screen.right() + 1)
        x = centred.right() + gap;
    else if (centred.left() - gap - view.width() >= screen.left())
        x = centred.left() - gap - view.width();
    const int y = std::clamp(centred.top(), screen.top(),
                             std::max(screen.top(), screen.bottom() + 1 - view.height()));
    return {std::max(x, screen.left()), y};
}

} // namespace kxsim
