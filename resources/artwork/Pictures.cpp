// Loading of the program's pictures from the compiled-in resources.
#include "Pictures.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr qsizetype infoHeaderSize = 40;
constexpr quint32 biRgb = 0;
const int iconSizes[] = {32, 48, 64, 128, 256};

quint16 u16At(const uchar *p) {
    return qFromLittleEndian<quint16>(p);
}
quint32 u32At(const uchar *p) {
    return qFromLittleEndian<quint32>(p);
}
qint32 s32At(const uchar *p) {
    return qFromLittleEndian<qint32>(p);
}

// The 32-pixel picture is the one file without its size in the name.
QString iconPath(int size) {
    return size == 32 ? QStringLiteral(":/icons/MAINICON.png")
                      : QStringLiteral(":/icons/MAINICON-%1.png").arg(size);
}

} // namespace

QImage loadDib(const QByteArray &dib) {
    // Checked first, because the header fields below are read at fixed offsets, up to byte 35.
    if (dib.size() < infoHeaderSize)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(dib.constData());
    const quint32 headerSize = u32At(data);
    const qint32 width = s32At(data + 4);
    const qint32 height = s32At(data + 8);
    const quint16 planes = u16At(data + 12);
    const quint16 bitCount = u16At(data + 14);
    const quint32 compression = u32At(data + 16);
    const quint32 coloursUsed = u32At(data + 32);
    if (headerSize != infoHeaderSize || planes != 1 || bitCount != 24 || compression != biRgb)
        return {};
    // A negative height would mean top-down rows; the glyphs are always stored bottom-up.
    if (width <= 0 || height <= 0)
        return {};

    // A 24-bit DIB may carry an optional palette (biClrUsed entries) before its pixels.
    const qint64 pixelOffset = infoHeaderSize + qint64(coloursUsed) * 4;
    // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16.
    const qint64 stride = (qint64(width) * 3 + 3) & ~qint64(3);
    const qint64 available = qint64(dib.size()) - pixelOffset;
    // The first test also catches a negative remainder, left when the palette count claims more
    // than the data holds. Dividing, instead of multiplying height by stride, avoids a 64-bit
    // overflow with huge header values.
    if (available < stride || height > available / stride)
        return {};

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        // The data is bottom-up, so row 0 of the image comes from the last stored row.
        const uchar *src = data + pixelOffset + (height - 1 - y) * stride;
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The stored bytes run blue, green, red, hence the reversed indices; qRgb makes each pixel
        // opaque.
        for (int x = 0; x < width; ++x, src += 3)
            dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return image;
}

QImage loadResourcePicture(const QString &name) {
    const QString path = QStringLiteral(":/images/") + name;
    if (!name.contains(QLatin1Char('.'))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return loadDib(file.readAll());
    }
    QImage image(path);
    if (image.isNull())
        return {};
    // Gives these pictures the same pixel format as those from loadDib.
    return image.convertToFormat(QImage::Format_RGB32);
}

QPixmap transparentPicture(const QImage &image) {
    if (image.isNull())
        return {};
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The mask strips the alpha, so key serves both as the colour to compare with and as the
    // transparent value to write: a corner pixel of 0xFFC0C0C0 gives 0x00C0C0C0.
    const QRgb key = argb.pixel(0, argb.height() - 1) & RGB_MASK;
    for (int y = 0; y < argb.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if ((line[x] & RGB_MASK) == key)
                line[x] = key; // alpha 0
        }
    }
    return QPixmap::fromImage(argb);
}

QIcon programIcon() {
    QIcon icon;
    for (int size : iconSizes)
        icon.addFile(iconPath(size), QSize(size, size));
    return icon;
}
