/*
 * Changes the map view's zoom and scrolls so that a chosen point keeps its place. Ctrl with the
 * wheel arrives through an event filter on the map area and the picture, gathers into whole
 * notches and ends in zoomAround, as do the steps and the return to 1:1 around the centre. Both
 * zoomAround and fit set the zoom first, then let MapScrolling adapt its bars, then scroll.
 */
#include "canvas/MapZoom.h"

#include "canvas/ViewScrolling.h"
#include "platform/PictureBox.h"

#include <QEvent>
#include <QLabel>
#include <QWheelEvent>

#include <cmath>

namespace canvas {

namespace {

// One notch of a wheel: 120 eighths of a degree.
constexpr int kNotch = 120;

}  // namespace

MapZoom::MapZoom(QWidget& mapArea, platform::PictureBox& picture1, MapScrolling& scrolling,
                 QLabel& readout, QObject* parent)
    : QObject(parent),
      mapArea_(&mapArea),
      picture1_(&picture1),
      picture_(&picture1),
      scrolling_(scrolling),
      readout_(&readout) {
    mapArea.installEventFilter(this);
    picture1.installEventFilter(this);
    showZoom();
}

QString MapZoom::readoutText(const platform::ViewZoom& zoom) {
    return QStringLiteral("Zoom %1 %").arg(zoom.percent());
}

void MapZoom::showZoom() {
    // picture_ is a plain pointer, so the guarded picture1_ for the same box is tested before
    // picture_ is used.
    if (readout_ && picture1_) {
        readout_->setText(readoutText(picture_->zoom()));
    }
}

QPoint MapZoom::centre() const {
    return mapArea_ ? QPoint(mapArea_->width() / 2, mapArea_->height() / 2) : QPoint();
}

void MapZoom::zoomAround(QPoint fixed, const platform::ViewZoom& zoom) {
    if (!mapArea_ || !picture1_ || zoom == picture_->zoom()) {
        return;
    }
    // The picture position under the fixed point, before and after.
    const QPointF client =
        QPointF(picture_->mapFrom(mapArea_.data(), fixed)) - QPointF(picture_->clientOrigin());
    // Taken with the old zoom, so it must come before setZoom.
    const QPointF at = picture_->zoom().toPicture(client);
    picture_->setZoom(zoom);
    // The bars need the new box's ranges before scrollTo, or a value beyond the old range would be
    // cut off.
    scrolling_.followBoxSize();
    const QPointF shown = zoom.toView(at) + QPointF(picture_->clientOrigin());
    // A bar value v puts the box at -v: a point at 500 in the box that belongs at 200 in the area
    // needs 300. Near an edge the bars' range limits this.
    scrolling_.scrollTo(
        QPoint(int(std::lround(shown.x())) - fixed.x(), int(std::lround(shown.y())) - fixed.y()));
}

void MapZoom::stepAroundCentre(bool in) {
    if (picture1_) {
        const platform::ViewZoom now = picture_->zoom();
        zoomAround(centre(), in ? now.zoomedIn() : now.zoomedOut());
    }
}

void MapZoom::oneToOne() {
    zoomAround(centre(), platform::ViewZoom());
}

void MapZoom::fit() {
    if (!mapArea_ || !picture1_) {
        return;
    }
    // The frame takes its width on both sides.
    const int border = 2 * picture_->frameWidth();
    picture_->setZoom(platform::ViewZoom::fitting(picture_->clientAtOneToOne(),
                                                  mapArea_->size() - QSize(border, border)));
    scrolling_.followBoxSize();
    scrolling_.scrollTo(QPoint(0, 0));
}

bool MapZoom::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == picture1_ || watched == mapArea_) && event->type() == QEvent::Wheel) {
        const auto& turn = *static_cast<QWheelEvent*>(event);
        if (turn.modifiers() & Qt::ControlModifier) {
            wheel(watched, turn);
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MapZoom::wheel(QObject* watched, const QWheelEvent& event) {
    if (!mapArea_ || !picture1_) {
        return;
    }
    const QPoint angle = event.angleDelta();
    pendingEighths_ += angle.y() != 0 ? angle.y() : angle.x();
    // Turned away from the user the wheel zooms in, towards the user out; a fine wheel gathers
    // its turns into whole notches.
    const int steps = pendingEighths_ / kNotch;
    // The remainder keeps its sign: 150 makes one step and leaves 30, -150 one step out and leaves
    // -30.
    pendingEighths_ -= steps * kNotch;
    if (steps == 0) {
        return;
    }
    const auto* over = static_cast<QWidget*>(watched);
    const QPoint fixed = over->mapTo(mapArea_.data(), event.position().toPoint());
    platform::ViewZoom zoom = picture_->zoom();
    for (int i = 0; i < std::abs(steps); ++i) {
        zoom = steps > 0 ? zoom.zoomedIn() : zoom.zoomedOut();
    }
    zoomAround(fixed, zoom);
}

}  // namespace canvas
