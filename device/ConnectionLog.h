// Logging categories of the connection, silent unless switched on, for example with
// QT_LOGGING_RULES="orvn.*.debug=true": orvn.scan (each port tried, skipped, answered or failed,
// with the reason) and orvn.device (opening, closing, a board lost).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScan)
Q_DECLARE_LOGGING_CATEGORY(lcDevice)
