// Draws every picture as the program shows it (transparent colour removed) at 100% and 200%,
// on the button face and on a dark ground, into one PNG for checking by eye.
#include "Pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>

// Draws one row per picture and one column per ground, then a last row for the program icon. The
// exit code is 2 for wrong usage, 1 if a picture could not be loaded or the sheet not written, and
// 0 otherwise.
int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: test_contact_sheet <output.png>\n";
        return 2;
    }

    const QStringList names = {"open.bmp", "save.bmp",   "addcmd.bmp", "insertcmd.bmp", "BMP_RUN",
                               "BMP_STOP", "option.bmp", "about.bmp",  "logo.bmp"};
    const QList<QColor> grounds = {QColor(240, 240, 240), QColor(212, 208, 200),
                                   QColor(60, 64, 72)};
    // A cell has to hold both copies of the widest picture side by side: for the 120 pixel logo
    // that is 8 + 120 + 12 + 240 = 380, within the 390 that remain after the padding.
    const int cell = 400, label = 18, pad = 10;
    // A row fits its picture at 200%: 40 pixel pictures in a small row, the logo (240 high at
    // 200%) and the icons in a tall one.
    const int rowHeight = label + 256 + pad, smallRowHeight = label + 96 + pad;

    // Two tall rows are reserved, for the logo and the icons, and the rest are small: 10 + 8 * 124
    // + 2 * 284 = 1570 pixels. A second picture higher than 40 pixels would need this sum changed,
    // or the last row would run off the sheet.
    QImage sheet(pad + cell * grounds.size(),
                 pad + smallRowHeight * (names.size() - 1) + 2 * rowHeight, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // Without smoothing a pixel becomes a plain 2x2 block at 200%, so stray edge pixels stay
    // visible.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    int failures = 0;
    int y = pad;
    for (const QString &name : names) {
        const QImage image = loadResourcePicture(name);
        const int height = image.height() > 40 ? rowHeight : smallRowHeight;
        painter.setPen(Qt::black);
        painter.drawText(
            pad, y + 13,
            QStringLiteral("%1  %2x%3").arg(name).arg(image.width()).arg(image.height()));
        if (image.isNull()) {
            // A missing picture keeps its labelled row and the run goes on, so one pass reports
            // all that fail.
            QTextStream(stderr) << "cannot load " << name << "\n";
            ++failures;
            y += height;
            continue;
        }
        const QPixmap picture = transparentPicture(image);
        for (int g = 0; g < grounds.size(); ++g) {
            const QRect area(pad + g * cell, y + label, cell - pad, height - label - pad);
            painter.fillRect(area, grounds[g]);
            painter.drawPixmap(area.topLeft() + QPoint(8, 8), picture);
            painter.drawPixmap(
                QRect(area.topLeft() + QPoint(8 + image.width() + 12, 8), image.size() * 2),
                picture);
        }
        y += height;
    }

    painter.drawText(pad, y + 13, QStringLiteral("program icon 32, 48, 64, 128"));
    const QIcon icon = programIcon();
    for (int g = 0; g < grounds.size(); ++g) {
        const QRect area(pad + g * cell, y + label, cell - pad, rowHeight - label - pad);
        painter.fillRect(area, grounds[g]);
        int x = area.left() + 8;
        for (int size : {32, 48, 64, 128}) {
            painter.drawPixmap(x, area.top() + 8, icon.pixmap(QSize(size, size)));
            x += size + 6;
        }
    }
    // Drawing must be finished before the image is saved.
    painter.end();

    if (!sheet.save(QString::fromLocal8Bit(argv[1]))) {
        QTextStream(stderr) << "cannot write " << argv[1] << "\n";
        return 1;
    }
    // The sheet is written even when pictures failed, so the others can still be looked at.
    return failures == 0 ? 0 : 1;
}
