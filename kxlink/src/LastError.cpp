// Per-thread error texts: kx_last_error() answers each thread for its own calls.
#include "LastError.h"

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcLink, "orvn.link", QtWarningMsg)

namespace kxlink {

namespace {

// Plain buffers: they must outlive the thread's own destructors, as calls at process exit come
// after those.
thread_local char t_lastError[1024];
thread_local char t_portPath[4096];

} // namespace

void copyText(char *buffer, std::size_t size, const QByteArray &text) {
    qsizetype length = std::min<qsizetype>(text.size(), qsizetype(size) - 1);
    // Never end inside a UTF-8 sequence.
    if (length < text.size())
        while (length > 0 && (uchar(text[length]) & 0xc0) == 0x80)
            --length;
    std::memcpy(buffer, text.constData(), std::size_t(length));
    buffer[length] = '\0';
}

int32_t succeed(int32_t result) {
    t_lastError[0] = '\0';
    return result;
}

int32_t fail(int32_t code, const QString &text) {
    copyText(t_lastError, sizeof t_lastError, text.toUtf8());
    qCDebug(lcLink, "%s (result %d)", t_lastError, int(code));
    return code;
}

const char *lastErrorText() {
    return t_lastError;
}

void setLastErrorText(const QByteArray &text) {
    copyText(t_lastError, sizeof t_lastError, text);
}

const char *keepPortPath(const QByteArray &text) {
    copyText(t_portPath, sizeof t_portPath, text);
    return t_portPath;
}

} // namespace kxlink
