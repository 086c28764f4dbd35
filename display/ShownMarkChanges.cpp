#include "display/ShownMarkChanges.h"

#include "figures/MarkFigure.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "shell/ListColumns.h"
#include "shell/ShownMarks.h"
#include "ui_form1.h"

#include <QWidget>

#include <ranges>

namespace display {

namespace {

// Draws a figure again with the pen it was drawn with, in invert mode, leaving the picture's
// own pen as it was.
void drawOver(platform::PictureDocument& picture, const figures::Figure& figure,
              const platform::Pen& pen) {
    const platform::Pen before = picture.pen();
    platform::Pen over = pen;
    over.mode = platform::DrawMode::Invert;
    picture.setPen(over);
    figures::drawFigure(picture, figure, figures::Pen::AsItIs);
    picture.setPen(before);
}

void setText(QObject* control, const QString& text) {
    if (auto* item = qobject_cast<platform::PictureItem*>(control)) {
        item->setText(text);
    }
}

}  // namespace

int takeMarkOff(shell::Form1& form, qint64 key) {
    shell::ShownMarks& shown = form.shownMarks();
    const std::vector<int> positions = shown.positionsOf(key);
    shell::ListColumns columns(form.ui());
    // From the last to the first, so the lines of those still to go keep their places.
    for (const int position : std::views::reverse(positions)) {
        shell::ShownMark& mark = shown.at(position);
        if (mark.figure) {
            drawOver(form.ui().Picture1->document(), *mark.figure, mark.pen);
        }
        // The labels are hidden, not deleted: a run-time control is named after the count of
        // the window's controls, so one taken out from the middle would give a later one a
        // name still in use.
        for (QObject* label : {mark.item.data(), mark.area.data()}) {
            if (auto* item = qobject_cast<platform::PictureItem*>(label)) {
                item->setVisible(false);
            } else if (auto* widget = qobject_cast<QWidget*>(label)) {
                widget->setVisible(false);
            }
        }
        columns.removeLine(position);
        shown.removeAt(position);
    }
    return int(positions.size());
}

int relabelMark(shell::Form1& form, qint64 key, const QString& item, const QString& area) {
    shell::ShownMarks& shown = form.shownMarks();
    const std::vector<int> positions = shown.positionsOf(key);
    shell::ListColumns columns(form.ui());
    for (const int position : positions) {
        shell::ShownMark& mark = shown.at(position);
        setText(mark.item, item);
        setText(mark.area, area);
        columns.setItemAndArea(position, item, area);
    }
    return int(positions.size());
}

}  // namespace display
