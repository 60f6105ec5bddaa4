// Strict text-to-integer conversion used for combo-box items and typed intervals.
#pragma once

#include <QString>
#include <cstdint>

// An optional sign and decimal digits (or "$"/"0x" hexadecimal), within the signed 32-bit
// range, and nothing else; leading blanks are allowed. Anything else throws EConvertError
// "'<text>' is not a valid integer value".
int32_t StrToInt(const QString &text);
