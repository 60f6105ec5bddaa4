// Where the view opens: beside the controller's centred main window when there is room.
#pragma once

#include <QRect>

namespace kxsim {

// The view's frame geometry beside `other`, a window centred in `screen`. `view` and `minimum`
// are the view's own sizes, `frame` what the window frame adds to them. The view keeps its shape
// and goes on the side of `other` (right, left, below or above, the screen's full length along
// it) that holds it largest, no larger than `view` and no smaller than `minimum`: so it is
// never under the main window while some side has room. When no side has room even for
// `minimum`, it opens at `minimum` against the screen's edge on the side with the most room.
QRect placeBeside(const QSize &view, const QSize &minimum, const QSize &frame, const QSize &other,
                  const QRect &screen);

} // namespace kxsim
