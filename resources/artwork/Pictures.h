// The program's pictures: toolbar bitmaps, the run/stop glyphs, the maker's logo and the icon,
// all compiled into the orvn_resources library.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// Decodes a bare DIB as the run/stop glyphs are stored: a 40-byte BITMAPINFOHEADER, 24 bits per
// pixel, BI_RGB, bottom-up rows padded to four bytes. Anything else, or too little data, gives a
// null image.
QImage loadDib(const QByteArray &dib);

// "BMP_RUN" and "BMP_STOP" name the DIB glyphs; a file name such as "open.bmp" names a toolbar
// picture or the logo. A name that is not one of the program's pictures gives a null image.
QImage loadResourcePicture(const QString &name);

// The picture with every pixel of exactly its bottom-left pixel's colour made transparent.
QPixmap transparentPicture(const QImage &image);

// The program's icon: MAINICON (32x32) and the larger renderings of the same mark.
QIcon programIcon();
