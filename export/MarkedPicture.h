#pragma once

#include "mapdb/Mark.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <memory>

namespace platform {
class PictureBox;
}

namespace mapexport {

// The map picture with marks drawn into it, as the program shows the map when it is reopened:
// each mark's figure (its square or circle, drawn again as reopening draws it, with the pen set
// for its shape, in invert mode with the hatch fill), and over every figure its item and area
// labels, right of its start point: the item label 5 units across at the point's height, the
// area label 20 units under it. So that they can be read on any background, the labels stand
// in light boxes with a thin dark border; a text stays inside its box.
//
// First every figure (addFigure), then every mark's labels (addLabels), so that no figure
// turns a label upside down; then the picture (finish). It holds the picture and what it takes
// to draw on it, never the marks.
class MarkedPicture {
  public:
    // A label's box: its fill, its border, its text, and the pixels between the border and
    // the text (across, and up and down).
    static inline const QColor kBoxFill = QColor(255, 255, 225);
    static inline const QColor kBoxBorder = QColor(64, 64, 64);
    static inline const QColor kText = QColor(0, 0, 0);
    static constexpr int kPaddingX = 2;
    static constexpr int kPaddingY = 1;

    // Needs a QApplication (the figures are drawn by the picture box of the window).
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

  private:
    void startLabels();
    void drawLabel(QPointF units, const QString& text);

    std::unique_ptr<platform::PictureBox> box_;  // while the figures are drawn
    int sinceFlattened_ = 0;
    QImage picture_;  // from the first label on
    std::unique_ptr<QPainter> painter_;
};

}  // namespace mapexport
