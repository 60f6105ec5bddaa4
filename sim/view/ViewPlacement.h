// Where the view opens: beside the controller's centred main window when there is room.
#pragma once

#include <QRect>

namespace kxsim {

// The view's frame geometry beside `other`, a window centred in `screen`: on the side with more
// room (the right on a tie), top edges aligned, shrunk to the room but no smaller than
// `minimum`, keeping its shape. When even that does not fit, against the screen's right edge.
QRect placeBeside(const QSize &view, const QSize &minimum, const QSize &other, const QRect &screen);

} // namespace kxsim
