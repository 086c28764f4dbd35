#pragma once

// Pictures and checks for the pixel tests of the picture document and its view.

#include "platform/MapUnits.h"

#include <QDebug>
#include <QImage>

#include <limits>
#include <random>

// One unit per pixel with the origin on the first pixel: figures land on the pixels they name.
inline const platform::UserScale kPixelScale{0.0, 0.0, 15.0, 15.0};

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Random opaque colours: every pixel differs from its neighbours, so a misplaced pixel shows.
inline QImage noise(int width, int height, unsigned seed = 1) {
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = 0xff000000u | (random() & 0xffffffu);
        }
    }
    return image;
}

inline QRgb inverted(QRgb pixel) {
    return pixel ^ 0x00ffffffu;
}

// Pixels of `drawn` that are the inverse of `base`. Fails the test (returning false) where a
// pixel is neither unchanged nor inverted.
inline bool invertedPixels(const QImage& base, const QImage& drawn, QImage* mask) {
    if (drawn.size() != base.size() || drawn.format() != QImage::Format_RGB32) {
        qWarning() << "drawn image has size" << drawn.size() << "format" << drawn.format();
        return false;
    }
    *mask = QImage(base.size(), QImage::Format_Grayscale8);
    mask->fill(0);
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            const QRgb before = base.pixel(x, y);
            const QRgb after = drawn.pixel(x, y);
            if (after == inverted(before)) {
                mask->setPixel(x, y, 255);
            } else if (after != before) {
                qWarning("pixel (%d, %d) is %08x, neither %08x nor its inverse", x, y, after,
                         before);
                return false;
            }
        }
    }
    return true;
}

inline bool isSet(const QImage& mask, int x, int y) {
    return qGray(mask.pixel(x, y)) != 0;
}
