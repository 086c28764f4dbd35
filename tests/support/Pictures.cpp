/*
 * Paints patterned test maps, draws reference images on a picture document of their own, and picks
 * the run-time labels out of a picture's items.
 */
#include "Pictures.h"

#include "platform/PictureItem.h"

QImage testMap(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Each channel wraps at 256. Pixel (0,0) is (0,0,0), its right neighbour (7,13,1) and
            // the one below (3,5,1), so a drawing shifted by one pixel changes the colours.
            row[x] = qRgb((x * 7 + y * 3) & 0xff, (x * 13 + y * 5) & 0xff, (x ^ y) & 0xff);
        }
    }
    return image;
}

QImage drawnOn(const QImage& base, const std::function<void(platform::PictureDocument&)>& draw) {
    platform::PictureDocument picture;
    picture.setDrawMode(platform::DrawMode::Invert);
    picture.setFillStyle(platform::FillStyle::HorizontalLine);
    picture.setPicture(base);
    draw(picture);
    return picture.image();
}

QList<platform::PictureItem*> runtimeLabels(const platform::PictureBox& picture) {
    QList<platform::PictureItem*> found;
    for (platform::PictureItem* item : picture.document().items().all()) {
        if (item->kind() == platform::PictureItem::Kind::Label &&
            item->name().startsWith(QLatin1String("cmdButton"))) {
            found << item;
        }
    }
    return found;
}
