// Where the view opens: beside the controller's centred main window when there is room.
#pragma once

#include <QRect>

namespace kxsim {

// `view`: the view's frame size; `other`: a window centred in `screen`. The view goes right
// of it, else left of it, else against the screen's right edge; top edges aligned.
QPoint placeBeside(const QSize &view, const QSize &other, const QRect &screen);

} // namespace kxsim
