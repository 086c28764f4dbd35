/*
 * Carries a mark through two stages: gesture_ holds the one being dragged, writing_ the released
 * ones whose write has no answer yet. A press fills gesture_, moves redraw its preview, and the
 * release, or releaseLost in its place, goes to finish, which queues the write and files the mark
 * under its request number. The store's answer looks that number up in stored or failed.
 * Cancelling goes through takeBack instead and queues nothing. Both ways out pass through
 * endGesture, which also handles the failures held back during the drag.
 */
#include "placement/Placement.h"

#include "figures/MarkFigure.h"
#include "mapdb/StoreWorker.h"
#include "platform/Convert.h"
#include "platform/Failure.h"
#include "platform/PictureBox.h"
#include "shell/MarkTextSlots.h"
#include "shell/RuntimeControls.h"
#include "ui_form1.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace placement {

Placement::Placement(platform::FailureReport& failures, mapdb::StoreThread& store,
                     shell::MarkTextSlots& labels, shell::PointerSource pointer, TakeOff takeOff)
    : failures_(failures),
      store_(store),
      labels_(labels),
      pointer_(std::move(pointer)),
      takeOff_(std::move(takeOff)) {
    storeConnections_.push_back(
        connect(&store_, &mapdb::StoreThread::appended, this,
                [this](quint64 request, const mapdb::StoredMark& mark) { stored(request, mark); }));
    storeConnections_.push_back(
        connect(&store_, &mapdb::StoreThread::appendFailed, this,
                [this](quint64 request, const platform::DbError& failure, bool uncertain) {
                    failed({request, failure, uncertain});
                }));
}

Placement::~Placement() {
    // The lambdas use members such as writing_, and QObject's own destructor would cut the
    // connections only after those members are gone, so they are cut here first.
    for (const QMetaObject::Connection& connection : storeConnections_) {
        disconnect(connection);
    }
}

void Placement::attach(shell::Form1& form) {
    // Must run before form_ and columns_ change, so that the pending mark's column lines and
    // figure go to the window it was drawn on.
    releaseLost();
    form_ = &form;
    columns_ = shell::ListColumns(form.ui());
}

void Placement::mouseDown(Qt::MouseButton button, platform::MapPoint point) {
    if (!form_) {
        return;
    }
    if (markPending()) {
        if (button != gesture_.button) {
            return;  // another button pressed during a drag belongs to that drag
        }
        // The same button again: its release was lost on the way.
        releaseLost();
    }
    begin(button, point);
}

void Placement::begin(Qt::MouseButton button, platform::MapPoint point) {
    Ui::Form1& ui = form_->ui();
    // The anchor is the press point for the whole drag.
    anchor_ = point;

    gesture_ = {};
    ++gesturesBegun_;
    gesture_.button = button;
    gesture_.lastShown = point;
    // Taken before appendStart below adds its lines: takeBack returns the columns to this
    // position.
    gesture_.columnsBefore = columns_.position();
    gesture_.mark.quantity = ui.Combo8->currentText();
    gesture_.mark.item = ui.Combo7->currentText();
    gesture_.mark.mapName = ui.Text9->text();
    gesture_.mark.shape = ui.Combo1->currentText();
    // Only the stored points are converted to picture coordinates; anchor_ and lastShown stay in
    // view coordinates, which the preview draws in and finish converts from.
    gesture_.mark.start = onPicture(point);

    if (button == Qt::LeftButton) {
        ui.Picture18->document().holdSnapshot(ui.Picture1->document().takeSnapshot());
        gesture_.snapshotTaken = true;
        // A press at (100, 200) puts the item label at (105, 205) and the area label at (105,
        // 225).
        gesture_.itemLabel = shell::addMarkLabel(
            *form_, QPointF(double(point.x + kLabelOffsetX), double(point.y + kItemLabelOffsetY)),
            gesture_.mark.item);
        gesture_.areaLabel = shell::addMarkLabel(
            *form_, QPointF(double(point.x + kLabelOffsetX), double(point.y + kAreaLabelOffsetY)),
            gesture_.mark.quantity);
        labels_.store(labelSlot_, gesture_.itemLabel, gesture_.areaLabel);
    }
    // Set after the labels were stored, so this press still used the earlier slot: 0 for the
    // first, 11 after a released mark, 10 after a cancelled one. A press with another button
    // stores no labels but moves the slot on all the same.
    labelSlot_ = kSlotWhileStoring;
    columns_.appendStart(gesture_.mark.item, gesture_.mark.quantity, gesture_.mark.start);
    // Escape may come to whichever control has the keyboard.
    QCoreApplication::instance()->installEventFilter(this);
}

void Placement::mouseMove(Qt::MouseButtons held, platform::MapPoint point) {
    if (!form_) {
        return;
    }
    Ui::Form1& ui = form_->ui();
    ui.Label1->setText(shell::getCursor(pointer_));

    // Comes before the shape and button tests below, whose early returns would otherwise leave the
    // mark pending with its button already up.
    if (markPending() && !(held & gesture_.button)) {
        releaseLost();  // the button came up where the picture did not see it
    }
    const mapdb::Shape shape = mapdb::parseShape(ui.Combo1->currentText());
    if (shape == mapdb::Shape::None) {
        return;
    }
    // An exact comparison: with a second button held as well, the preview stays where it was.
    if (held != Qt::LeftButton) {
        if (!markPending()) {
            anchor_ = point;
        }
        return;
    }
    // Only a drag whose own press took the snapshot previews: anything else would put back a
    // stale or empty snapshot over the map.
    if (!markPending() || !gesture_.snapshotTaken) {
        return;
    }
    platform::PictureDocument& box = ui.Picture1->document();
    if (shape == mapdb::Shape::Circle) {
        box.setFillColor(platform::bgrColour(figures::kCircleFill));
    }
    // Putting the snapshot back wipes the previous preview, so that one figure shows at a time
    // instead of a trail of them.
    box.setPicture(ui.Picture18->document().heldSnapshot());
    form_->shownMarks().drawingKept();
    gesture_.preview = figures::previewFigure(shape, anchor_, point);
    figures::drawFigure(box, gesture_.preview, figures::Pen::ByShape);
    gesture_.previewPen = box.pen();
    gesture_.previewDrawn = true;
    // Moves on only once a preview is drawn; a drag that never drew one still has the press point
    // here, so a lost release then ends the mark where it began.
    gesture_.lastShown = point;
}

void Placement::mouseUp(Qt::MouseButton button, platform::MapPoint point) {
    if (!markPending() || button != gesture_.button) {
        return;  // no release without its press
    }
    finish(point);
}

void Placement::releaseLost() {
    if (markPending()) {
        finish(gesture_.lastShown);
    }
}

bool Placement::cancelMark() {
    if (!markPending()) {
        return false;
    }
    takeBack();
    return true;
}

platform::MapPoint Placement::onPicture(platform::MapPoint shown) const {
    return form_ ? form_->ui().Picture1->document().stretch().toPicture(shown) : shown;
}

void Placement::finish(platform::MapPoint shownEnd) {
    const platform::MapPoint end = onPicture(shownEnd);
    gesture_.mark.end = end;
    // Read again at the release, so it differs from mapName if the text changed during the drag.
    gesture_.mark.endMapName = form_ ? form_->ui().Text9->text() : gesture_.mark.mapName;
    // The mark shows whole at once; its write is queued and answered later.
    const quint64 request = store_.append(gesture_.mark);
    if (form_) {
        columns_.appendEnd(end);
        shell::ShownMark shown{provisionalKey(request), std::nullopt,
                               gesture_.previewPen,     true,
                               gesture_.itemLabel,      gesture_.areaLabel};
        if (gesture_.previewDrawn) {
            shown.figure = gesture_.preview;
        }
        form_->shownMarks().add(std::move(shown));
    }
    writing_.emplace(request,
                     Written{form_, gesture_.itemLabel, gesture_.areaLabel, gesturesBegun_});
    // The slot and the writing_ entry must be set before endGesture, which may run a held-back
    // failure that sets the slot back to 10.
    labelSlot_ = kSlotAfterStoring;
    endGesture();
}

void Placement::stored(quint64 request, const mapdb::StoredMark& mark) {
    const auto found = writing_.find(request);
    if (found == writing_.end()) {
        return;
    }
    // The pointer is null once that window has been destroyed; then there is no key to change and
    // only the entry is dropped.
    if (shell::Form1* form = found->second.form) {
        shell::ShownMarks& shown = form->shownMarks();
        for (const int position : shown.positionsOf(provisionalKey(request))) {
            shown.at(position).key = mark.key;
        }
    }
    writing_.erase(found);
}

void Placement::failed(const Failure& failure) {
    const auto found = writing_.find(failure.request);
    if (found == writing_.end()) {
        return;
    }
    if (markPending()) {
        // Taking a mark off the map during a drag would fight the drag's preview.
        failuresDuringDrag_.push_back(failure);
        return;
    }
    // Copied because the erase below destroys the entry, while its labels and window are needed
    // further down.
    const Written written = found->second;
    writing_.erase(found);
    if (failure.uncertain) {
        // Nobody can say yet: the mark stays as it is shown, and the user is told so.
        failures_.tell(failure.failure, QStringLiteral("The mark may or may not have been stored: "
                                                       "the connection was lost while it was "
                                                       "being stored"));
        return;
    }
    // True when no press has come since the release: with 3 gestures begun at the release and 3
    // now it is the last mark, with 4 a later press has already used the slot and added its own
    // labels.
    const bool last = written.gesturesBefore == gesturesBegun_;
    // A mark released on a window that has since been replaced is not taken off, but its failure
    // is still told.
    if (form_ && written.form == form_) {
        takeOff_(*form_, provisionalKey(failure.request));
        if (last) {
            // Nothing was placed after it: its labels go from the window's controls, as a
            // mark taken back at once does.
            for (QObject* label : {written.itemLabel.data(), written.areaLabel.data()}) {
                if (label) {
                    form_->controls().remove(label);
                }
            }
        }
    }
    if (last) {
        labelSlot_ = kSlotWhileStoring;  // as it was at the press
    }
    failures_.tell(failure.failure, QStringLiteral("The mark could not be stored"));
    Q_EMIT markTakenBack();
}

void Placement::takeBack() {
    if (form_) {
        Ui::Form1& ui = form_->ui();
        // Undoes the press from what gesture_ recorded, so it has to be done before endGesture
        // clears it. The label slot stays at 10, as the press left it.
        columns_.takeBack(gesture_.columnsBefore);
        for (QObject* label : {gesture_.itemLabel.data(), gesture_.areaLabel.data()}) {
            if (label) {
                form_->controls().remove(label);
            }
        }
        // The preview figure of a mark that was not stored goes too.
        if (gesture_.previewDrawn) {
            ui.Picture1->document().setPicture(ui.Picture18->document().heldSnapshot());
            form_->shownMarks().drawingKept();
        }
    }
    endGesture();
}

void Placement::endGesture() {
    // Cleared first so that markPending is false below; otherwise failed would only put each
    // failure back on the list. The list is swapped out so that the loop walks a copy that failed
    // cannot add to.
    gesture_ = {};
    QCoreApplication::instance()->removeEventFilter(this);
    std::vector<Failure> failures;
    failures.swap(failuresDuringDrag_);
    for (const Failure& failure : failures) {
        failed(failure);
    }
}

bool Placement::eventFilter(QObject* watched, QEvent* event) {
    // The filter sits on the application, so watched can be any object in it; the type is tested
    // first because the cast is valid only for key events. Returning true keeps this Escape from
    // the control that had the keyboard, while without a pending mark the key passes through.
    if (event->type() == QEvent::KeyPress && markPending() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelMark();
        Q_EMIT markCancelled();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace placement
