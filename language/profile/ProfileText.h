// Byte-level helpers for profile files: encoding detection, cutting a value on a character
// boundary, decoding, and name comparison.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace ProfileText {

enum class Encoding { Utf8, Gb18030 };

// Strictly well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);

// The file's encoding: UTF-8 when its bytes are valid UTF-8, otherwise GB18030.
Encoding detectEncoding(QByteArrayView bytes);

// The longest prefix of `bytes` of at most `maxBytes` bytes that ends on a character boundary.
qsizetype prefixLength(QByteArrayView bytes, qsizetype maxBytes, Encoding encoding);

QString decode(QByteArrayView bytes, Encoding encoding);

// Equal but for the letter case of ASCII letters; other characters must match exactly.
bool sameName(const QString &a, const QString &b);

} // namespace ProfileText
