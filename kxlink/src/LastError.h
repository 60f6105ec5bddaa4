// Why the latest call failed, kept per calling thread, and the link's logging category.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace kxlink {

// Clears the calling thread's error text and returns `result`.
int32_t succeed(int32_t result = 0);
// Sets the calling thread's error text (and logs it) and returns `code`.
int32_t fail(int32_t code, const QString &text);
// The calling thread's error text; never null.
const char *lastErrorText();
// Copies another thread's error text into the calling thread's (a call run on the link thread).
void setLastErrorText(const QByteArray &text);
// Keeps `text` in the calling thread's port path buffer and returns it.
const char *keepPortPath(const QByteArray &text);

// Copies `text` into `buffer`, cut at a character's start when it does not fit.
void copyText(char *buffer, std::size_t size, const QByteArray &text);

} // namespace kxlink
