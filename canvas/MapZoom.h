#pragma once

#include "platform/ViewZoom.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class QLabel;
class QWheelEvent;
class QWidget;

namespace platform {
class PictureBox;
}

namespace canvas {

class MapScrolling;

// The map view's zoom, as a map viewer has it: Ctrl with the wheel over the map zooms in or out
// one step (ViewZoom's levels) around the point under the pointer, which stays under it; the
// zoom keys do the same around the middle of the map area, go back to 1:1, or fit the whole
// picture into the area. Only the view changes: the picture, its drawing, its items and its
// units stay as they are, so a mark placed at any zoom is stored in the units it has at 1:1.
// The readout in the status bar says the zoom ("Zoom 250 %").
class MapZoom : public QObject {
    Q_OBJECT

  public:
    MapZoom(QWidget& mapArea, platform::PictureBox& picture1, MapScrolling& scrolling,
            QLabel& readout, QObject* parent = nullptr);

    // Zooms to `zoom`, the point of the map area `fixed` staying where it is on the picture.
    void zoomAround(QPoint fixed, const platform::ViewZoom& zoom);
    // One step in or out around the middle of the map area (Ctrl++, Ctrl+-).
    void stepAroundCentre(bool in);
    // Back to 1:1 around the middle of the map area (Ctrl+0).
    void oneToOne();
    // The whole picture in the map area (Ctrl+9), from its top-left corner.
    void fit();
    // Writes the readout for the zoom the picture has now.
    void showZoom();

    static QString readoutText(const platform::ViewZoom& zoom);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void wheel(QObject* watched, const QWheelEvent& event);
    QPoint centre() const;

    QPointer<QWidget> mapArea_;
    QPointer<QWidget> picture1_;  // held as a widget, as its filter may hear it go
    platform::PictureBox* picture_;
    MapScrolling& scrolling_;
    QPointer<QLabel> readout_;
    int pendingEighths_ = 0;  // a wheel's turn that did not yet make a whole step
};

}  // namespace canvas
