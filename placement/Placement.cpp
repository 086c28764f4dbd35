#include "placement/Placement.h"

#include "mapdb/MapDatabase.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MarkLabels.h"
#include "shell/RuntimeControls.h"
#include "ui_form1.h"

#include <cmath>

namespace placement {

namespace {

std::array<platform::MultiLineBox*, 6> columns(Ui::Form1& ui) {
    return {ui.Text1, ui.Text2, ui.Text3, ui.Text4, ui.Text14, ui.Text15};
}

}  // namespace

Placement::Placement(platform::Dialogs& dialogs, platform::DataFolder folder,
                     shell::MarkLabels& labels, shell::CursorSource cursor)
    : dialogs_(dialogs),
      folder_(folder),
      labels_(labels),
      cursor_(std::move(cursor)),
      writer_(std::move(folder)) {}

void Placement::attach(shell::Form1& form) {
    if (markPending()) {
        writer_.abandon();
        gesture_ = {};
    }
    form_ = &form;
}

void Placement::mouseDown(Qt::MouseButton button, QPointF point) {
    if (!form_) {
        return;
    }
    // Another button pressed during a gesture belongs to that gesture: one mark per drag.
    if (markPending()) {
        return;
    }
    Ui::Form1& ui = form_->ui();
    const float x = float(point.x());
    const float y = float(point.y());
    anchor_ = QPointF(x, y);

    gesture_ = {};
    gesture_.button = button;
    const auto boxes = columns(ui);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        gesture_.columnsBefore[i] = boxes[i]->text();
    }

    if (button == Qt::LeftButton) {
        ui.Picture18->setPicture(ui.Picture1->image());
        gesture_.snapshotTaken = true;
        gesture_.itemLabel =
            shell::addMarkLabel(*form_, QPointF(x + 5, y + 5), ui.Combo7->currentText());
        gesture_.areaLabel =
            shell::addMarkLabel(*form_, QPointF(x + 5, y + 25), ui.Combo8->currentText());
        labels_.store(labelSlot_, gesture_.itemLabel, gesture_.areaLabel);
    }

    const QString mapName = ui.Text9->text();
    try {
        labelSlot_ = 10;
        const mapdb::StoredWhat what = writer_.storeWhat(
            ui.Combo8->currentText(), ui.Combo7->currentText(), mapName, ui.Combo1->currentText());
        labelSlot_ = 11;
        ui.Text1->appendLine(what.item);
        ui.Text2->appendLine(what.quantity);

        const mapdb::StoredPoint start = writer_.storeStart(x, y, mapName);
        ui.Text3->appendLine(platform::singleToText(start.x));
        ui.Text4->appendLine(platform::singleToText(start.y));
    } catch (const platform::DbError& error) {
        fail(error.text());
    }
}

void Placement::mouseMove(Qt::MouseButtons held, QPointF point) {
    if (!form_) {
        return;
    }
    Ui::Form1& ui = form_->ui();
    ui.Label1->setText(shell::getCursor(cursor_));

    const QString shape = ui.Combo1->currentText();
    const bool square = shape == QLatin1String(kSquare);
    const bool circle = shape == QLatin1String(kCircle);
    if (!square && !circle) {
        return;
    }
    if (held != Qt::LeftButton) {
        anchor_ = QPointF(float(point.x()), float(point.y()));
        return;
    }
    // Only a drag whose own press took the snapshot previews: anything else would put back a
    // stale or empty snapshot over the map.
    if (!gesture_.snapshotTaken) {
        return;
    }
    platform::PictureBox& box = *ui.Picture1;
    gesture_.previewDrawn = true;
    const QPointF to(float(point.x()), float(point.y()));
    if (square) {
        box.setDrawWidth(kSquarePen);
        box.setPicture(ui.Picture18->picture());
        box.lineBox(anchor_, to);
    } else {
        box.setFillColor(platform::bgrColour(kCircleFill));
        const double radius = std::abs(anchor_.x() - to.x());
        box.setPicture(ui.Picture18->picture());
        box.setDrawWidth(kCirclePen);
        box.circle(anchor_, radius);
    }
}

void Placement::mouseUp(Qt::MouseButton button, QPointF point) {
    if (!form_ || !markPending() || button != gesture_.button) {
        return;  // no release without its press
    }
    Ui::Form1& ui = form_->ui();
    try {
        const mapdb::StoredPoint end =
            writer_.storeEnd(float(point.x()), float(point.y()), ui.Text9->text());
        ui.Text14->appendLine(platform::singleToText(end.x));
        ui.Text15->appendLine(platform::singleToText(end.y));
        gesture_ = {};
    } catch (const platform::DbError& error) {
        fail(error.text());
    }
}

void Placement::takeBack() {
    Ui::Form1& ui = form_->ui();
    const auto boxes = columns(ui);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        boxes[i]->setText(gesture_.columnsBefore[i]);
    }
    for (QWidget* label : {gesture_.itemLabel.data(), gesture_.areaLabel.data()}) {
        if (label) {
            form_->controls().remove(label);
        }
    }
    // The preview figure of a mark that was not stored goes too.
    if (gesture_.previewDrawn) {
        ui.Picture1->setPicture(ui.Picture18->picture());
    }
    gesture_ = {};
}

void Placement::fail(const QString& reason) {
    writer_.abandon();
    takeBack();
    dialogs_.message(form_, QStringLiteral("The mark could not be stored in %1:\n%2")
                                .arg(mapdb::databasePath(folder_), reason));
}

}  // namespace placement
