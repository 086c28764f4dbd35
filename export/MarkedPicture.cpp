#include "export/MarkedPicture.h"

#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MarkFigure.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mapexport {

namespace {

// After this many figures, what the picture box keeps to take its drawing back is dropped:
// the export never takes a figure back, and so holds nothing for each mark.
constexpr int kFlattenEvery = 256;

// Where reopening puts a mark's labels, in map units from its start point (X as stored, Y as
// its figure is drawn): the item label 5 across, the area label 20 under it.
constexpr double kLabelOffsetX = 5;
constexpr double kAreaLabelOffsetY = 20;

const platform::UserScale kScale{};

int nearestPixel(double value) {
    const double limit = double(std::numeric_limits<int>::max() / 2);
    if (!std::isfinite(value)) {
        return 0;
    }
    return int(std::clamp(std::floor(value + 0.5), -limit, limit));
}

}  // namespace

MarkedPicture::MarkedPicture(QImage picture) : box_(std::make_unique<platform::PictureBox>()) {
    box_->setDrawMode(platform::DrawMode::Invert);
    box_->setFillStyle(platform::FillStyle::HorizontalLine);
    box_->setPicture(picture);
}

MarkedPicture::~MarkedPicture() = default;

QFont MarkedPicture::labelFont() {
    return shell::Form1::captionFont();
}

bool MarkedPicture::addFigure(const mapdb::CheckedMark& mark) {
    const std::optional<shell::Figure> figure = shell::storedFigure(mark);
    if (!figure || !box_) {
        return false;
    }
    shell::drawFigure(*box_, *figure, shell::Pen::ByShape);
    if (++sinceFlattened_ == kFlattenEvery) {
        // The drawing becomes the picture layer: no pixel is copied.
        box_->setPicture(box_->image());
        sinceFlattened_ = 0;
    }
    return true;
}

void MarkedPicture::startLabels() {
    if (painter_) {
        return;
    }
    if (box_) {
        picture_ = box_->image();
        box_.reset();  // the picture's only holder now: painting on it copies nothing
    }
    if (picture_.isNull()) {
        return;
    }
    painter_ = std::make_unique<QPainter>(&picture_);
    painter_->setFont(labelFont());
}

bool MarkedPicture::addLabels(const mapdb::CheckedMark& mark) {
    const std::optional<shell::Figure> figure = shell::storedFigure(mark);
    if (!figure) {
        return false;
    }
    startLabels();
    if (!painter_) {
        return true;
    }
    const double x = double(mark.start.x) + kLabelOffsetX;
    const double y = figure->start.y();
    drawLabel(QPointF(x, y), mark.item);
    drawLabel(QPointF(x, y + kAreaLabelOffsetY), mark.quantity);
    return true;
}

void MarkedPicture::drawLabel(QPointF units, const QString& text) {
    if (text.isEmpty()) {
        return;  // an empty label shows nothing in the window either
    }
    const QPointF pixels = kScale.toPixels(units);
    const QPoint at(nearestPixel(pixels.x()), nearestPixel(pixels.y()));
    const QSize textSize = painter_->fontMetrics().size(0, text);
    const QRect box(at, textSize + QSize(2 * (1 + kPaddingX), 2 * (1 + kPaddingY)));
    if (!box.intersects(picture_.rect())) {
        return;
    }
    const QRect inside = box.adjusted(1, 1, -1, -1);
    painter_->setClipRect(box);
    painter_->fillRect(box, kBoxBorder);
    painter_->fillRect(inside, kBoxFill);
    painter_->setClipRect(inside);
    painter_->setPen(kText);
    painter_->drawText(inside.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY),
                       Qt::AlignLeft | Qt::AlignTop, text);
}

QImage MarkedPicture::finish() {
    startLabels();
    painter_.reset();
    return std::move(picture_);
}

}  // namespace mapexport
