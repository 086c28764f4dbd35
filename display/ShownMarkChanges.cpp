#include "display/ShownMarkChanges.h"

#include "figures/MarkFigure.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form1.h"
#include "shell/ListColumns.h"
#include "shell/ShownMarks.h"
#include "ui_form1.h"

#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <tuple>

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
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const int position = *it;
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

void centreOn(shell::Form1& form, QPointF units) {
    Ui::Form1& ui = form.ui();
    const QPoint pixel = ui.Picture1->unitsToWidget(units);
    // The picture box stands at minus the bars' values inside the map's area.
    for (const auto& [bar, at, across] :
         {std::tuple{ui.HScroll1, pixel.x(), ui.mapArea->width()},
          std::tuple{ui.VScroll1, pixel.y(), ui.mapArea->height()}}) {
        bar->setValue(std::clamp(at - across / 2, bar->minimum(), bar->maximum()));
    }
}

void flashFigure(shell::Form1& form, const figures::Figure& figure) {
    if (figure.shape == mapdb::Shape::None) {
        return;
    }
    platform::Pen pen = form.ui().Picture1->document().pen();
    pen.width = figure.shape == mapdb::Shape::Circle ? figures::kCirclePen : figures::kSquarePen;
    QPointer<shell::Form1> window(&form);
    const quint64 changes = form.shownMarks().pictureChanges();
    drawOver(form.ui().Picture1->document(), figure, pen);
    for (int i = 1; i < kFlashDraws; ++i) {
        QTimer::singleShot(i * kFlashStepMs, &form, [window, changes, figure, pen] {
            // A picture set or a drawing dropped since took the earlier draws with it.
            if (!window || window->shownMarks().pictureChanges() != changes) {
                return;
            }
            drawOver(window->ui().Picture1->document(), figure, pen);
        });
    }
}

}  // namespace display
