#include "StoreLog.h"

// Failures are logged as warnings; silent until switched on, like Qt's own categories.
Q_LOGGING_CATEGORY(lcStore, "orvn.store", QtCriticalMsg)
