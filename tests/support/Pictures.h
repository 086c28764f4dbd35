#pragma once

#include "platform/PictureBox.h"

#include <QImage>
#include <QList>

#include <functional>

namespace platform {
class PictureItem;
}

// A map-like test picture: a pattern in which every pixel differs from its neighbours, so a
// misplaced or missing figure shows in a pixel comparison.
QImage testMap(int width, int height);

// What `draw` makes of `base` on a fresh picture document with the map's pen (invert mode, hatch
// fill): the reference that drawing code under test must match pixel for pixel.
QImage drawnOn(const QImage& base, const std::function<void(platform::PictureDocument&)>& draw);

// The labels made at run time on a picture (named "cmdButton..."), in the order they were made.
QList<platform::PictureItem*> runtimeLabels(const platform::PictureBox& picture);
