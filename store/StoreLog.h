// The settings store's logging category, "orvn.store": every failure with its reason. Silent
// unless switched on, for example QT_LOGGING_RULES="orvn.store.debug=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)
