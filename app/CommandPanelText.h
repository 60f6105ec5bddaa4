// The text of the status bar's command panel when a line is wider than the panel.
#pragma once

#include <QFontMetrics>
#include <QString>

// The channels a line of position commands moves ("#00P1500!#01P1500!T800" moves 2); 0 for
// any other text. A note after the line ("  (clamped ...)") is not counted.
int lineChannelCount(const QString &text);

// `text` when it fits in `width` pixels or moves fewer than two channels (any other text shows
// as it always did); otherwise the longest start of it that fits followed by `channelsFormat`
// with "%s" replaced by the channel count ("…(16 channels)").
QString fittedCommandText(const QString &text, const QFontMetrics &metrics, int width,
                          const QString &channelsFormat);
