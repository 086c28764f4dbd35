#pragma once

#include "figures/MarkFigure.h"
#include "platform/Rasteriser.h"

#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>

#include <optional>
#include <vector>

namespace shell {

// A stored mark as the main window shows it: its figure (while it is still on the picture),
// its item and area labels (or text boxes), and its line in each of the six list columns.
struct ShownMark {
    qint64 key = 0;
    std::optional<figures::Figure> figure;  // nothing when none was drawn, or it left the picture
    platform::Pen pen;  // the pen it was drawn with, so it can be drawn once more over itself
    // The picture layer it was drawn over (ShownMarks counts them): while that layer is the
    // current one, Undo takes the figure away with the drawing.
    quint64 drawnOverLayer = 0;
    QPointer<QObject> item;
    QPointer<QObject> area;
};

// Every mark the main window shows, in the order their lines stand in the list columns: the
// k-th mark here owns the k-th line of each column. A mark shown twice (its map reopened) is
// here twice. What happens to the picture is told here as it happens, so a figure is only ever
// drawn over itself while it is still on the picture.
class ShownMarks {
  public:
    void add(ShownMark mark) {
        mark.drawnOverLayer = layer_;
        marks_.push_back(std::move(mark));
    }
    const std::vector<ShownMark>& marks() const { return marks_; }
    // Makes room for this many more marks at once (a reopen knows how many it draws).
    void reserve(std::size_t more) { marks_.reserve(marks_.size() + more); }
    // The positions (column lines) at which the mark stored under key is shown, first to last.
    std::vector<int> positionsOf(qint64 key) const;
    ShownMark& at(int position) { return marks_[std::size_t(position)]; }
    void removeAt(int position);
    void clear() { marks_.clear(); }

    // The picture layer was set to the picture with its drawing: every figure stays, but Undo
    // no longer takes it away. A preview move does this, so it costs the same however many
    // marks are shown: the marks drawn before it are told apart by their layer.
    void drawingKept() { ++layer_; }
    // Drawn since the picture layer was last set, so Undo would take it away with the drawing.
    bool inDrawing(const ShownMark& mark) const { return mark.drawnOverLayer == layer_; }
    // The drawing over the picture layer was dropped (Undo): the figures drawn since it was
    // set are gone.
    void drawingDropped();
    // A new picture was set, or the whole picture painted over: no figure is left on it.
    void figuresGone();
    // Counts the drawings dropped and the pictures replaced, so a figure drawn for a moment
    // is drawn back only on the drawing it was drawn on.
    quint64 pictureChanges() const { return pictureChanges_; }

  private:
    std::vector<ShownMark> marks_;
    quint64 pictureChanges_ = 0;
    quint64 layer_ = 0;
};

}  // namespace shell
