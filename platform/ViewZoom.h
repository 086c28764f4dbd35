#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QtGlobal>

namespace platform {

// How large a view shows its picture: num view pixels for every den picture pixels, kept as a
// fraction of whole numbers so that which picture pixel a view pixel shows is decided exactly,
// with no rounding that could differ between painting and the mouse.
//
// Positions follow the picture's convention that pixel centres sit on whole numbers. View
// pixel v shows the picture at (v + 1/2) / zoom - 1/2, the middle of the part of the picture
// it covers; at 1:1 that is v itself. Magnified, it shows the one picture pixel
// floor((v + 1/2) / zoom) (nearest neighbour, so every picture pixel shows whole). Reduced, it
// shows the average of the picture pixels p with floor(p * zoom) = v, so each picture pixel
// counts in exactly one view pixel and a line one pixel wide still shows.
//
// The zoom steps go by 1.25 from 1:1, from 1/16 to 16 (the last step up ends at 16, the last
// step down at 1/16); a zoom in between, as fitting a picture to its view gives, steps to the
// nearest level in the direction asked.
class ViewZoom {
  public:
    static constexpr qint64 kMost = 16;  // 16 view pixels to a picture pixel, and 1/16

    ViewZoom() = default;
    // num view pixels for den picture pixels, brought within 1/16 .. 16.
    static ViewZoom of(qint64 num, qint64 den);
    // The largest zoom at which a picture area fits into a view (1:1 for an empty one), within
    // 1/16 .. 16.
    static ViewZoom fitting(QSize area, QSize view);

    qint64 num() const { return num_; }
    qint64 den() const { return den_; }
    bool isOne() const { return num_ == den_; }
    bool magnifies() const { return num_ > den_; }
    double factor() const { return double(num_) / double(den_); }
    // The zoom in percent, rounded ("Zoom 250 %").
    int percent() const;

    // The next level up or down; the same at either end of the range.
    ViewZoom zoomedIn() const;
    ViewZoom zoomedOut() const;

    // The picture position (pixel centres on whole numbers) a view position shows, and the view
    // position of a picture position. Both are the identity at 1:1.
    double toPicture(double view) const;
    double toView(double picture) const;
    QPointF toPicture(QPointF view) const { return {toPicture(view.x()), toPicture(view.y())}; }
    QPointF toView(QPointF picture) const { return {toView(picture.x()), toView(picture.y())}; }

    // The picture pixel a view pixel shows (reduced, the one in the middle of those it
    // averages).
    int shownPixel(int view) const;
    QPoint shownPixel(QPoint view) const { return {shownPixel(view.x()), shownPixel(view.y())}; }
    // Magnified, the first view pixel that shows picture pixel `picture` or one after it;
    // reduced, the view pixel the picture pixel counts in.
    int firstViewPixel(int picture) const;
    // Reduced, the first picture pixel that view pixel `view` averages.
    int firstAveraged(int view) const;
    // The view pixels that show a rectangle of picture pixels (magnified, none when it is too
    // small to get a view pixel of its own), and the picture pixels a rectangle of view pixels
    // shows (reduced, every pixel its pixels average).
    QRect toView(const QRect& pixels) const;
    QRect shownBy(const QRect& view) const;
    // The view size of a picture area.
    QSize toView(QSize area) const;
    // Where an item covering picture pixels shows: at the view place of its top-left corner,
    // at its own size, so labels stay readable at every zoom.
    QRect itemRect(const QRect& pixels) const;

    friend bool operator==(const ViewZoom& a, const ViewZoom& b) {
        return a.num_ * b.den_ == b.num_ * a.den_;
    }
    friend bool operator<(const ViewZoom& a, const ViewZoom& b) {
        return a.num_ * b.den_ < b.num_ * a.den_;
    }

  private:
    ViewZoom(qint64 num, qint64 den) : num_(num), den_(den) {}

    qint64 num_ = 1;
    qint64 den_ = 1;
};

}  // namespace platform
