#include "StoreLog.h"

// Failures are logged at debug level like the program's other categories; silent until
// switched on, like Qt's own categories.
Q_LOGGING_CATEGORY(lcStore, "orvn.store", QtWarningMsg)
