#pragma once

#include "mapdb/Mark.h"
#include "platform/PictureDocument.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <memory>

namespace mapexport {

// The map picture with marks drawn into it, as the program shows the map when it is reopened:
// each mark's figure drawn on a picture document by the function the window draws it with
// (its square or circle, with the pen set for its shape, in invert mode with the hatch fill),
// and over every figure its item and area labels where the window puts them
// (figures::labelPlaces). So that they can be read on any background, the labels stand in
// light boxes with a thin dark border; a text stays inside its box.
//
// First every figure (addFigure), then every mark's labels (addLabels), so that no figure
// turns a label upside down; then the picture (finish). It holds the picture and what it takes
// to draw on it, never the marks. The figures need no application object; the labels need
// fonts (a QGuiApplication, which may run on the offscreen platform).
class MarkedPicture {
  public:
    // A label's box: its fill, its border, its text, and the pixels between the border and
    // the text (across, and up and down).
    static inline const QColor kBoxFill = QColor(255, 255, 225);
    static inline const QColor kBoxBorder = QColor(64, 64, 64);
    static inline const QColor kText = QColor(0, 0, 0);
    static constexpr int kPaddingX = 2;
    static constexpr int kPaddingY = 1;

    explicit MarkedPicture(QImage picture);
    ~MarkedPicture();
    MarkedPicture(const MarkedPicture&) = delete;
    MarkedPicture& operator=(const MarkedPicture&) = delete;

    // Draws the mark's figure. False when it has none that can be drawn again (reopening skips
    // such a mark, labels and all).
    bool addFigure(const mapdb::CheckedMark& mark);
    // Draws the mark's two labels; after the first, no more figures. False, with nothing
    // drawn, where addFigure would be.
    bool addLabels(const mapdb::CheckedMark& mark);
    // The picture with everything drawn.
    QImage finish();

    // The font of the labels: the one the window's labels have.
    static QFont labelFont();
    // Paints a label as the export shows it: its text in a light box with a thin dark
    // border, the box's top-left corner at the picture pixel where the window's label has its
    // own, and as wide and high as that label plus the border and padding.
    static void paintLabel(QPainter& painter, QPoint at, QSize textSize, const QString& text);

  private:
    void startLabels();
    void drawLabel(QPointF units, const QString& text);

    platform::PictureDocument document_;  // the picture and its figures, then only the units
    QImage picture_;                      // from the first label on
    std::unique_ptr<QPainter> painter_;
};

}  // namespace mapexport
