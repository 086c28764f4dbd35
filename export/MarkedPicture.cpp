// The map picture with its marks drawn in, for the export.

#include "export/MarkedPicture.h"

#include "figures/MarkFigure.h"

namespace mapexport {

// The draw mode and fill are set once here because drawFigure changes at most the pen width, so
// each figure relies on these two. A caller should move its image in: a copy it keeps would share
// the pixels, and QImage copies them all on the first write.
MarkedPicture::MarkedPicture(QImage picture) {
    document_.setDrawMode(platform::DrawMode::Invert);
    document_.setFillStyle(platform::FillStyle::HorizontalLine);
    document_.setPicture(picture);
    picture = QImage();  // the document holds the only reference: drawing copies nothing
}

// Members are destroyed in reverse order, so painter_ goes before the picture_ it draws on.
MarkedPicture::~MarkedPicture() = default;

QFont MarkedPicture::labelFont() {
    return figures::labelFont();
}

bool MarkedPicture::addFigure(const mapdb::CheckedMark& mark) {
    const std::optional<figures::Figure> figure = figures::storedFigure(mark);
    // Once the painter exists the picture has left the document, so a late figure is refused.
    if (!figure || painter_) {
        return false;
    }
    figures::drawFigure(document_, *figure, figures::Pen::ByShape);
    return true;
}

void MarkedPicture::startLabels() {
    if (painter_) {
        return;
    }
    // The figures go into the picture itself, which no one else holds now: no pixel is copied.
    picture_ = document_.takeImage();
    if (picture_.isNull()) {
        return;
    }
    platform::ItemLook look;
    look.font = labelFont();
    // The items measure label sizes with this look and the painter draws with the same font, so
    // box and text agree.
    document_.items().setLook(look);
    painter_ = std::make_unique<QPainter>(&picture_);
    painter_->setFont(look.font);
}

bool MarkedPicture::addLabels(const mapdb::CheckedMark& mark) {
    const std::optional<figures::Figure> figure = figures::storedFigure(mark);
    if (!figure) {
        return false;
    }
    startLabels();
    // Without a picture there is nothing to paint on; the mark still counts as drawable.
    if (!painter_) {
        return true;
    }
    const figures::LabelPlaces places = figures::labelPlaces(mark, *figure);
    drawLabel(places.item, mark.item);
    drawLabel(places.area, mark.quantity);
    return true;
}

void MarkedPicture::drawLabel(QPointF units, const QString& text) {
    if (text.isEmpty()) {
        return;  // an empty label shows nothing in the window either
    }
    const QPointF pixels = document_.scale().toPixels(units);
    const QPoint at(platform::nearestPixelInt(pixels.x()), platform::nearestPixelInt(pixels.y()));
    paintLabel(*painter_, at, document_.items().labelSize(text), text);
}

void MarkedPicture::paintLabel(QPainter& painter, QPoint at, QSize textSize, const QString& text) {
    // A 30 by 13 text gets a 36 by 17 box: 2 pixels of padding and 1 of border on each side
    // across, 1 and 1 up and down.
    const QRect box(at, textSize + QSize(2 * (1 + kPaddingX), 2 * (1 + kPaddingY)));
    if (!box.intersects(QRect(0, 0, painter.device()->width(), painter.device()->height()))) {
        return;
    }
    const QRect inside = box.adjusted(1, 1, -1, -1);
    painter.setClipRect(box);
    painter.fillRect(box, kBoxBorder);
    painter.fillRect(inside, kBoxFill);
    // This replaces the box's clip, so long text cannot paint over the border. The clip and pen
    // stay set on the painter afterwards.
    painter.setClipRect(inside);
    painter.setPen(kText);
    painter.drawText(inside.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY),
                     Qt::AlignLeft | Qt::AlignTop, text);
}

QImage MarkedPicture::finish() {
    // A map without labels still needs its picture taken out of the document.
    startLabels();
    // The painter must end before the image it points to is moved away.
    painter_.reset();
    return std::move(picture_);
}

}  // namespace mapexport
