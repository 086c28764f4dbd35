#include "Pictures.h"

#include <QLabel>

QImage testMap(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = qRgb((x * 7 + y * 3) & 0xff, (x * 13 + y * 5) & 0xff, (x ^ y) & 0xff);
        }
    }
    return image;
}

QImage drawnOn(const QImage& base, const std::function<void(platform::PictureBox&)>& draw) {
    platform::PictureBox box;
    box.setDrawMode(platform::DrawMode::Invert);
    box.setFillStyle(platform::FillStyle::HorizontalLine);
    box.setPicture(base);
    draw(box);
    return box.image();
}

QList<QLabel*> runtimeLabels(const QWidget& picture) {
    QList<QLabel*> found;
    for (QLabel* label : picture.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->objectName().startsWith(QLatin1String("cmdButton"))) {
            found << label;
        }
    }
    return found;
}
