// The run/stop glyphs, the toolbar pictures and logo, the DIB decoder, the transparent colour
// rule and the program icon.
#include "Pictures.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <climits>
#include <queue>

namespace {

// qRgb() sets the alpha to 255, so these compare equal to pixels read from an opaque image.
const QRgb white = qRgb(255, 255, 255);
const QRgb lightGrey = qRgb(209, 209, 209);

// A resource that cannot be opened gives an empty array. Callers check the size or the first bytes
// before using the offset readers below.
QByteArray resourceBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The offset is not checked, so the caller must know that the array is long enough. DIB fields are
// little-endian whatever the host is, and the pointer need not be aligned.
quint16 u16At(const QByteArray &bytes, int offset) {
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}
quint32 u32At(const QByteArray &bytes, int offset) {
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}
qint32 s32At(const QByteArray &bytes, int offset) {
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// The array is taken by value, so the caller's valid DIB stays intact and can be patched afresh
// for the next row. Calls can be nested to change two fields.
QByteArray patched32(QByteArray bytes, int offset, quint32 value) {
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}
// Planes and bit depth are neighbouring 16-bit fields at offsets 12 and 14; a 32-bit write to the
// planes would overwrite the depth as well.
QByteArray patched16(QByteArray bytes, int offset, quint16 value) {
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

// Writes an image as a bare 24-bit bottom-up DIB, with an optional (zeroed) palette.
QByteArray encodeDib(const QImage &image, quint32 coloursUsed = 0) {
    // Rows are padded to a multiple of four bytes: width 3 needs 9 bytes and takes 12, width 4
    // needs exactly 12, width 5 needs 15 and takes 16.
    const int stride = (image.width() * 3 + 3) & ~3;
    // The header starts as zeros, so fields not set below keep 0. That includes the compression at
    // offset 16, where 0 means uncompressed.
    QByteArray dib(40, '\0');
    qToLittleEndian<quint32>(40, dib.data());
    qToLittleEndian<qint32>(image.width(), dib.data() + 4);
    qToLittleEndian<qint32>(image.height(), dib.data() + 8);
    qToLittleEndian<quint16>(1, dib.data() + 12);
    qToLittleEndian<quint16>(24, dib.data() + 14);
    qToLittleEndian<quint32>(stride * image.height(), dib.data() + 20);
    qToLittleEndian<quint32>(coloursUsed, dib.data() + 32);
    // Four bytes per colour, filled with 0x7f. A decoder that forgot to skip them would take them
    // for the first pixels and fail the comparison.
    dib.append(QByteArray(int(coloursUsed) * 4, '\x7f'));
    // The height was stored as a positive number, which promises bottom-up rows, so the last image
    // row is written first.
    for (int y = image.height() - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        }
        row.append(QByteArray(stride - row.size(), '\0'));
        dib.append(row);
    }
    return dib;
}

// Red grows with x, green with y, and blue falls with both, so swapped rows, columns or channels
// change the result. The largest size used, 5 x 4, keeps the channels in range: red and green
// reach 170 and blue falls to 20. Much larger sizes would leave 0 to 255.
QImage patternImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(10 + 40 * x, 20 + 50 * y, 200 - 30 * x - 20 * y));
    return image;
}

// Background-coloured pixels that cannot be reached from the border (8-connected): they
// would show as holes where the figure is meant to be solid.
int enclosedBackgroundPixels(const QImage &image, QRgb background) {
    const int w = image.width(), h = image.height();
    QList<bool> reached(w * h, false);
    std::queue<QPoint> todo;
    // Marks a pixel at the moment it is queued, so none is queued twice and the search ends. The
    // bounds test comes first, which lets callers pass coordinates just outside the image.
    auto visit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h || reached[y * w + x])
            return;
        // The alpha bits are masked out, so only the colour decides whether a pixel is background.
        if ((image.pixel(x, y) & RGB_MASK) != (background & RGB_MASK))
            return;
        reached[y * w + x] = true;
        todo.emplace(x, y);
    };
    // The search starts from the background pixels on all four edges. Corners are offered twice,
    // which the reached test absorbs.
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    while (!todo.empty()) {
        const QPoint p = todo.front();
        todo.pop();
        // Diagonal steps count, so background that touches the outside only at a corner is not
        // enclosed. The step (0, 0) hits the pixel itself, which is already marked.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                visit(p.x() + dx, p.y() + dy);
    }
    int enclosed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((image.pixel(x, y) & RGB_MASK) == (background & RGB_MASK) && !reached[y * w + x])
                ++enclosed;
    return enclosed;
}

// The channel is 0 for red, 1 for green and 2 for blue, and must exceed both others by at least
// 40. For channel 0, (200, 160, 10) passes and (200, 161, 10) does not. This checks a hue without
// fixing the exact shade.
bool dominates(QRgb c, int channel) {
    const int v[] = {qRed(c), qGreen(c), qBlue(c)};
    for (int i = 0; i < 3; ++i)
        if (i != channel && v[channel] < v[i] + 40)
            return false;
    return true;
}

} // namespace

// Real resources are checked first as raw bytes and as decoded pictures; the decoder is then fed
// small DIBs built by encodeDib() and damaged by the patch helpers, and last come the transparent
// colour and the icon. The bottom left pixel runs through these tests as the one whose colour is
// treated as background.
class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void glyphResourceFormat_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("run") << "BMP_RUN";
        QTest::newRow("stop") << "BMP_STOP";
    }
    void glyphResourceFormat() {
        QFETCH(QString, name);
        const QByteArray dib = resourceBytes(":/images/" + name);
        // 40 header bytes plus 40 rows of 120 bytes; 40 pixels of 3 bytes need no padding. The
        // check also comes before the offset reads, which do not test for the end of the data.
        QCOMPARE(dib.size(), 4840);
        QCOMPARE(u32At(dib, 0), 40u); // BITMAPINFOHEADER, no file header
        QCOMPARE(s32At(dib, 4), 40);  // width
        QCOMPARE(s32At(dib, 8), 40);  // positive height: bottom-up rows
        QCOMPARE(u16At(dib, 12), quint16(1));
        QCOMPARE(u16At(dib, 14), quint16(24));
        QCOMPARE(u32At(dib, 16), 0u); // BI_RGB
        QCOMPARE(u32At(dib, 32), 0u); // no colour table
        // The first stored row is the bottom one: its first pixel is white (B, G, R).
        QCOMPARE(dib.mid(40, 3), QByteArray("\xff\xff\xff"));
        const QImage image = loadResourcePicture(name);
        QCOMPARE(image.size(), QSize(40, 40));
        // The bottom left pixel is the first one stored, so together with the raw bytes above this
        // ties the file's row order to the decoded image.
        QCOMPARE(image.pixel(0, 39), white);
    }

    void glyphContent() {
        const QImage run = loadResourcePicture("BMP_RUN");
        QVERIFY(dominates(run.pixel(20, 20), 2)); // blue triangle in the middle
        QVERIFY(dominates(run.pixel(20, 4), 1));  // green ring above it
        const QImage stop = loadResourcePicture("BMP_STOP");
        QVERIFY(dominates(stop.pixel(20, 5), 0)); // red disc
        // The cross is light but not white, so it stays opaque on the button.
        const QRgb cross = stop.pixel(20, 20);
        QVERIFY(cross != white);
        QVERIFY(qRed(cross) > 240 && qGreen(cross) > 240 && qBlue(cross) > 240);
        // The bottom left pixel of this glyph is white, so white is what gets removed. A cross of
        // pure white would vanish along with it and show the button through the disc.
        QCOMPARE(qAlpha(transparentPicture(stop).toImage().pixel(20, 20)), 255);
    }

    // The background column is the colour expected at the bottom left, which is also the colour
    // that will be made transparent. One picture uses light grey, so white cannot be taken for
    // granted.
    void pictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRgb>("background");
        // Ring interiors and letter counters are meant to let the window show through.
        QTest::addColumn<bool>("hasOpenings");
        QTest::newRow("open") << "open.bmp" << QSize(40, 40) << white << false;
        QTest::newRow("save") << "save.bmp" << QSize(34, 34) << white << false;
        QTest::newRow("add command") << "addcmd.bmp" << QSize(40, 40) << white << false;
        QTest::newRow("insert command") << "insertcmd.bmp" << QSize(40, 40) << lightGrey << false;
        QTest::newRow("run") << "BMP_RUN" << QSize(40, 40) << white << true;
        QTest::newRow("stop") << "BMP_STOP" << QSize(40, 40) << white << false;
        QTest::newRow("options") << "option.bmp" << QSize(40, 40) << white << false;
        QTest::newRow("about") << "about.bmp" << QSize(40, 40) << white << false;
        QTest::newRow("logo") << "logo.bmp" << QSize(120, 120) << white << true;
    }
    void pictures() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QRgb, background);
        QFETCH(bool, hasOpenings);
        const QImage image = loadResourcePicture(name);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), size);
        QCOMPARE(image.pixel(0, size.height() - 1), background);
        // Enclosed background would become a hole once the colour is removed. Pictures marked as
        // having openings skip the check, as theirs are wanted.
        if (!hasOpenings)
            QCOMPARE(enclosedBackgroundPixels(image, background), 0);
        // These resources are whole BMP files with a 14-byte file header in front, so the bit
        // depth sits at 14 + 14 = 28 and the compression at 14 + 16 = 30. The BMP_ resources start
        // directly with the DIB header.
        if (name.endsWith(".bmp")) {
            const QByteArray file = resourceBytes(":/images/" + name);
            QVERIFY(file.startsWith("BM"));
            QCOMPARE(u16At(file, 28), quint16(24));
            QCOMPARE(u32At(file, 30), 0u);
        }
    }

    void unknownPictures_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("no such bitmap") << "nothing.bmp";
        QTest::newRow("no such glyph") << "BMP_PAUSE";
        // A glyph is known by its bare name only; adding an extension must not find it.
        QTest::newRow("file name of a glyph") << "BMP_RUN.dib";
    }
    void unknownPictures() {
        QFETCH(QString, name);
        QVERIFY(loadResourcePicture(name).isNull());
    }

    // Pins the row order and the byte order by hand: a 1x2 DIB whose stored first row is the
    // bottom one, each pixel as blue, green, red and one pad byte.
    void loadDibReadsBottomUpBgr() {
        // Only the header is wanted, so the image's unset pixels do not matter: the array is cut
        // to 40 bytes and the pixels are appended by hand. That keeps an ordering mistake in
        // encodeDib() from hiding the same mistake in loadDib().
        QByteArray dib = encodeDib(QImage(1, 2, QImage::Format_RGB32));
        dib.truncate(40);
        // The length is given because the data contains zero bytes, at which a plain C string
        // would end.
        dib.append(QByteArray("\x00\x00\xff\x00", 4)); // bottom: red
        dib.append(QByteArray("\xff\x80\x00\x00", 4)); // top: blue with some green
        const QImage image = loadDib(dib);
        QCOMPARE(image.size(), QSize(1, 2));
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0x80, 0xff));
        QCOMPARE(image.pixel(0, 1), qRgb(0xff, 0, 0));
    }

    void loadDibDecodes_data() {
        QTest::addColumn<QByteArray>("dib");
        QTest::addColumn<QImage>("expected");
        // The widths cover different row padding: 1 and 5 pixels need one pad byte, 3 pixels need
        // three, and 4 pixels need none.
        for (const QSize size : {QSize(1, 1), QSize(3, 2), QSize(4, 3), QSize(5, 4)}) {
            const QImage image = patternImage(size.width(), size.height());
            QTest::addRow("%dx%d", size.width(), size.height()) << encodeDib(image) << image;
        }
        const QImage image = patternImage(3, 3);
        // Data may be longer than the picture needs; the surplus is ignored, whereas one missing
        // byte is refused in loadDibRejects_data().
        QTest::newRow("trailing bytes") << encodeDib(image) + QByteArray(7, 'x') << image;
        // Two palette entries of four bytes move the pixels from offset 40 to 48, even though a
        // 24-bit picture does not need a palette.
        QTest::newRow("palette before the pixels") << encodeDib(image, 2) << image;
    }
    void loadDibDecodes() {
        QFETCH(QByteArray, dib);
        QFETCH(QImage, expected);
        // Qt Test compares size and format along with the pixels of two images, so the decoder has
        // to return RGB32 like patternImage().
        QCOMPARE(loadDib(dib), expected);
    }

    void loadDibRejects_data() {
        QTest::addColumn<QByteArray>("dib");
        const QByteArray valid = encodeDib(patternImage(2, 2)); // 40 + 2 rows of 8 bytes
        // Shows that the undamaged DIB loads, so a rejection in the rows below comes from the
        // change made there.
        QVERIFY(!loadDib(valid).isNull());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short header") << valid.left(39);
        QTest::newRow("header only") << valid.left(40);
        QTest::newRow("one byte short") << valid.chopped(1);
        QTest::newRow("core header size") << patched32(valid, 0, 12);
        QTest::newRow("V5 header size") << patched32(valid, 0, 124);
        QTest::newRow("8 bits") << patched16(valid, 14, 8);
        QTest::newRow("32 bits") << patched16(valid, 14, 32);
        QTest::newRow("RLE8") << patched32(valid, 16, 1);
        QTest::newRow("bit fields") << patched32(valid, 16, 3);
        QTest::newRow("no planes") << patched16(valid, 12, 0);
        QTest::newRow("width 0") << patched32(valid, 4, 0);
        QTest::newRow("height 0") << patched32(valid, 8, 0);
        QTest::newRow("negative width") << patched32(valid, 4, quint32(-2));
        // There is enough data for two rows, but top-down storage is refused as such and not
        // flipped.
        QTest::newRow("top-down") << patched32(valid, 8, quint32(-2));
        // INT_MIN has no positive counterpart in 32 bits, so code that negates the height before
        // checking it would overflow.
        QTest::newRow("most negative height") << patched32(valid, 8, quint32(INT_MIN));
        QTest::newRow("huge width") << patched32(valid, 4, INT_MAX);
        QTest::newRow("huge height") << patched32(valid, 8, INT_MAX);
        // A row would take 6442450944 bytes, and that times INT_MAX is about 1.38e19, beyond even
        // a signed 64-bit number. The dimensions have to be limited before they are multiplied.
        QTest::newRow("huge both") << patched32(patched32(valid, 4, INT_MAX), 8, INT_MAX);
        // Six pixels need 18 bytes, padded to 20, so two rows ask for 40 bytes where only 16 are
        // stored.
        QTest::newRow("rows wider than the data") << patched32(valid, 4, 6);
        // One palette entry moves the end of the pixels from 56 to 60, while the array still ends
        // at 56.
        QTest::newRow("palette past the end") << patched32(valid, 32, 1);
        // In 32 bits UINT_MAX * 4 wraps to the equivalent of -4, which would put the pixels at
        // offset 36 and seem to fit. The size must be worked out in a wider type.
        QTest::newRow("huge palette") << patched32(valid, 32, UINT_MAX);
    }
    void loadDibRejects() {
        QFETCH(QByteArray, dib);
        QVERIFY(loadDib(dib).isNull());
    }

    void transparentPictureMasksKeyColour_data() {
        QTest::addColumn<QList<QRgb>>("pixels");  // 3 x 2, top row first
        QTest::addColumn<QString>("transparent"); // 'T' where the pixel must vanish
        // One step away from white in each channel. It has to stay opaque, since the key colour is
        // matched exactly and without tolerance.
        const QRgb nearWhite = qRgb(254, 254, 254);
        QTest::newRow("white key")
            << QList<QRgb>{white, nearWhite, qRgb(255, 255, 254), white, qRgb(0, 0, 0), white}
            << "T..T.T";
        // The key is the grey at index 3, the bottom left pixel, so white is an ordinary colour
        // here and must survive.
        QTest::newRow("grey key keeps white")
            << QList<QRgb>{white,     lightGrey,           qRgb(208, 209, 209),
                           lightGrey, qRgb(209, 210, 209), lightGrey}
            << ".T.T.T";
        // The other three corners share a different colour, so taking the key from one of them
        // would remove five pixels instead of one.
        QTest::newRow("key only at bottom left")
            << QList<QRgb>{qRgb(1, 2, 3), qRgb(1, 2, 3), qRgb(1, 2, 3),
                           qRgb(9, 9, 9), qRgb(1, 2, 3), qRgb(1, 2, 3)}
            << "...T..";
    }
    void transparentPictureMasksKeyColour() {
        QFETCH(QList<QRgb>, pixels);
        QFETCH(QString, transparent);
        QImage image(3, 2, QImage::Format_RGB32);
        // Index i maps to column i % 3 and row i / 3, so index 3 is (0, 1), the bottom left. The
        // strings in the data rows follow the same order.
        for (int i = 0; i < pixels.size(); ++i)
            image.setPixel(i % 3, i / 3, pixels[i]);
        // Converted to plain ARGB32 so that the colours of opaque pixels can be compared directly,
        // whatever format the pixmap hands back.
        const QImage result =
            transparentPicture(image).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(result.size(), image.size());
        for (int i = 0; i < pixels.size(); ++i) {
            const QRgb pixel = result.pixel(i % 3, i / 3);
            if (transparent[i] == 'T') {
                // Only the alpha matters for a removed pixel; its remaining colour is left open.
                QCOMPARE(qAlpha(pixel), 0);
            } else {
                QCOMPARE(qAlpha(pixel), 255);
                QCOMPARE(pixel, pixels[i]);
            }
        }
    }

    // A null image has no bottom left pixel to take the key from, so the result must simply be
    // null again.
    void transparentPictureOfNothing() { QVERIFY(transparentPicture(QImage()).isNull()); }

    void programIconSizes() {
        const QImage mainIcon(":/icons/MAINICON.png");
        QCOMPARE(mainIcon.size(), QSize(32, 32));
        QVERIFY(mainIcon.hasAlphaChannel());
        QCOMPARE(qAlpha(mainIcon.pixel(0, 31)), 0); // the mark stands free of a background
        const QIcon icon = programIcon();
        const QList<QSize> sizes = icon.availableSizes();
        for (int n : {32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(n, n)), qPrintable(QString::number(n)));
        // At 32 pixels the icon must give the main picture itself, not a scaled version of another
        // size. Both sides are converted to premultiplied form because that conversion rounds the
        // colours of half-transparent pixels, and a comparison across formats could fail on the
        // rounding alone.
        QCOMPARE(icon.pixmap(QSize(32, 32))
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 mainIcon.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
};

// The tests create QPixmap and QIcon objects, which need a GUI application object, so the guiless
// variant of this macro would not do.
QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
