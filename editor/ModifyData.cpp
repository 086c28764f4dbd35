#include "editor/ModifyData.h"

#include "editor/Form5.h"
#include "mapdb/MarkStore.h"
#include "platform/BoundField.h"
#include "ui_form5.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace editor {

ModifyData::ModifyData(mapdb::MarkStore& store) : store_(store) {}

ModifyData::~ModifyData() {
    disconnect(formGone_);
    unload();
}

void ModifyData::changeDataOnMap(Form5& form) {
    if (&form != form_.data() || !cursor_) {
        load(form);
    } else {
        // Read again: marks stored since the last reading join, and the window stays put.
        const std::optional<qint64> key = cursor_->currentKey();
        const bool pastLast = cursor_->count() > 0 && cursor_->atEnd();
        std::unique_ptr<mapdb::MarkCursor> fresh = store_.openCursor();
        if (key) {
            fresh->moveToKey(*key);
        } else if (pastLast) {
            fresh->moveToEnd();
        }
        useCursor(std::move(fresh));
    }
    tell(QString());
    form.show();
    form.raise();
    form.activateWindow();
}

void ModifyData::load(Form5& form) {
    if (&form != form_.data()) {
        disconnect(formGone_);
        unload();
        form_ = &form;
        // The close box unloads the window: shown again, it opens on the first mark.
        formGone_ = connect(&form, &QObject::destroyed, this, [this] { unload(); });
    }
    useCursor(store_.openCursor());
}

void ModifyData::useCursor(std::unique_ptr<mapdb::MarkCursor> cursor) {
    for (QPointer<platform::BoundField>& binding : bindings_) {
        delete binding.data();
    }
    cursor_ = std::move(cursor);
    if (!form_ || !cursor_) {
        return;
    }
    Ui::Form5& ui = form_->ui();
    const std::array<std::pair<QLineEdit*, const char*>, 6> boxes{{{ui.Text1, "Item"},
                                                                   {ui.Text2, "Quantity"},
                                                                   {ui.Text3, "X Coordinates"},
                                                                   {ui.Text4, "Y Coordinates"},
                                                                   {ui.Text5, "x2"},
                                                                   {ui.Text6, "y2"}}};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        bindings_[i] = new platform::BoundField(boxes[i].first, &cursor_->rows(),
                                                QString::fromLatin1(boxes[i].second));
    }
    // The status line follows the current mark as the boxes do.
    connect(&cursor_->rows(), &platform::RecordSet::currentChanged, this, [this] { showStatus(); });
    showStatus();
}

void ModifyData::unload() {
    for (QPointer<platform::BoundField>& binding : bindings_) {
        delete binding.data();
    }
    cursor_.reset();
    form_ = nullptr;
}

void ModifyData::tell(const QString& text) {
    message_ = text;
    showStatus();
}

QString ModifyData::placeText() const {
    const std::optional<int> place = cursor_ ? cursor_->place() : std::nullopt;
    if (!place) {
        return {};
    }
    return QStringLiteral("Mark %1 of %2, map %3")
        .arg(*place)
        .arg(cursor_->count())
        .arg(cursor_->currentMapName());
}

void ModifyData::showStatus() {
    if (!form_) {
        return;
    }
    const QString place = placeText();
    form_->ui().statusLine->setText(place.isEmpty() || message_.isEmpty()
                                        ? place + message_
                                        : place + QLatin1Char('\n') + message_);
}

bool ModifyData::hasCurrentMark() const {
    return cursor_ && cursor_->currentKey().has_value();
}

void ModifyData::next() {
    tell(QString());
    // Past the last mark there is nothing further: the window stays as it is.
    if (cursor_ && !cursor_->atEnd()) {
        cursor_->moveNext();
    }
}

void ModifyData::previous() {
    tell(QString());
    if (!cursor_) {
        return;
    }
    // From past the last mark back to it; on the first mark, the first mark stays.
    if (!cursor_->atStart()) {
        cursor_->movePrevious();
    }
    if (cursor_->count() > 0 && cursor_->atStart()) {
        cursor_->moveFirst();
    }
}

void ModifyData::deleteMark() {
    tell(QString());
    if (!hasCurrentMark()) {
        tell(QString::fromLatin1(kNoMarkToDelete));
        return;
    }
    // The mark's three rows go in one transaction; a refused write throws with nothing gone.
    const bool deleted = cursor_->removeCurrent();
    cursor_->moveNext();
    if (!deleted) {
        tell(QString::fromLatin1(kAlreadyDeleted));
    }
}

void ModifyData::replaceItem() {
    tell(QString());
    if (!hasCurrentMark()) {
        tell(QString::fromLatin1(kNoMarkToReplace));
        return;
    }
    if (!cursor_->replaceItem(form_->ui().Combo1->currentText())) {
        tell(QString::fromLatin1(kMarkGone));
    }
}

void ModifyData::replaceArea() {
    tell(QString());
    if (!hasCurrentMark()) {
        tell(QString::fromLatin1(kNoMarkToReplace));
        return;
    }
    if (!cursor_->replaceQuantity(form_->ui().Combo2->currentText())) {
        tell(QString::fromLatin1(kMarkGone));
    }
}

void ModifyData::standPastLastMark() {
    if (cursor_) {
        cursor_->moveToEnd();
    }
}

}  // namespace editor
