/*
 * Reads blanks, a sign, a base prefix and digits in one forward pass, throwing through invalid()
 * as soon as something does not fit.
 */
#include "StrToInt.h"

#include "Exception.h"

namespace {
[[noreturn]] void invalid(const QString &text) {
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}
} // namespace

int32_t StrToInt(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text.at(i) == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == u'0' &&
               (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    // Without this, empty text or a bare "-" or "0x" would come out as 0.
    if (i >= text.size())
        invalid(text);
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            invalid(text);
        value = value * base + digit;
        // Checked after each digit so that long input cannot overflow the 64-bit value. The extra
        // 1 lets 2147483648 through, as the sign is applied later.
        if (value > int64_t(INT32_MAX) + 1)
            invalid(text);
    }
    if (negative)
        value = -value;
    // "-2147483648" passes here, while "2147483648" is refused.
    if (value > INT32_MAX || value < INT32_MIN)
        invalid(text);
    return static_cast<int32_t>(value);
}
