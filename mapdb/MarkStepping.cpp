#include "mapdb/MarkStepping.h"

#include "mapdb/MarkStore.h"
#include "platform/Convert.h"

namespace mapdb {

MarkStepping::MarkStepping(MarkStore& store) : store_(store) {}

MarkStepping::~MarkStepping() = default;

StepView MarkStepping::run(const Step& step, const QString& token) {
    StepView view;
    try {
        runOn(step, token, view);
    } catch (const platform::DbError& error) {
        view.error = error;
    }
    const StepView now = this->view();
    view.open = now.open;
    view.key = now.key;
    view.place = now.place;
    view.count = now.count;
    view.mapName = now.mapName;
    view.boxes = now.boxes;
    return view;
}

bool MarkStepping::hasCurrentMark() const {
    return cursor_ && cursor_->currentKey().has_value();
}

void MarkStepping::reopen() {
    const std::optional<qint64> key = cursor_->currentKey();
    const bool pastLast = cursor_->count() > 0 && cursor_->atEnd();
    std::unique_ptr<MarkCursor> fresh = store_.openCursor();
    if (key) {
        fresh->moveToKey(*key);
    } else if (pastLast) {
        fresh->moveToEnd();
    }
    cursor_ = std::move(fresh);
}

void MarkStepping::runOn(const Step& step, const QString& token, StepView& view) {
    using Kind = Step::Kind;
    switch (step.kind) {
        case Kind::Open:
            cursor_.reset();
            cursor_ = store_.openCursor();
            return;
        case Kind::Reopen:
            if (cursor_) {
                reopen();
            } else {
                cursor_ = store_.openCursor();
            }
            return;
        case Kind::Close:
            cursor_.reset();
            return;
        default:
            break;
    }
    if (!cursor_) {
        return;  // the window is not loaded: nothing to step through
    }
    switch (step.kind) {
        case Kind::Next:
            // Past the last mark there is nothing further: the cursor stays as it is.
            if (!cursor_->atEnd()) {
                cursor_->moveNext();
            }
            return;
        case Kind::Previous:
            // From past the last mark back to it; on the first mark, the first mark stays.
            if (!cursor_->atStart()) {
                cursor_->movePrevious();
            }
            if (cursor_->count() > 0 && cursor_->atStart()) {
                cursor_->moveFirst();
            }
            return;
        case Kind::Delete: {
            if (!hasCurrentMark()) {
                view.outcome = StepView::Outcome::NoMark;
                return;
            }
            // The mark's three rows go in one transaction; a refused write throws with nothing
            // gone.
            const qint64 key = *cursor_->currentKey();
            if (cursor_->removeCurrent(token)) {
                view.deleted = key;
            } else {
                view.outcome = StepView::Outcome::Gone;
            }
            cursor_->moveNext();
            return;
        }
        case Kind::ReplaceItem:
        case Kind::ReplaceArea: {
            if (!hasCurrentMark()) {
                view.outcome = StepView::Outcome::NoMark;
                return;
            }
            const bool changed = step.kind == Kind::ReplaceItem
                                     ? cursor_->replaceItem(step.text, token)
                                     : cursor_->replaceQuantity(step.text, token);
            if (!changed) {
                view.outcome = StepView::Outcome::Gone;
            } else {
                view.replaced = cursor_->current();
            }
            return;
        }
        case Kind::ToEnd:
            cursor_->moveToEnd();
            return;
        case Kind::StandOn:
            cursor_->moveToKey(step.key);
            return;
        default:
            return;
    }
}

StepView MarkStepping::view() const {
    StepView view;
    view.boxes = QStringList(6, QString());
    if (!cursor_) {
        return view;
    }
    view.open = true;
    view.key = cursor_->currentKey();
    view.place = cursor_->place();
    view.count = cursor_->count();
    view.mapName = cursor_->currentMapName();
    if (cursor_->current()) {
        platform::RecordSet& rows = cursor_->rows();
        const char* const fields[] = {"Item",          "Quantity", "X Coordinates",
                                      "Y Coordinates", "x2",       "y2"};
        for (int i = 0; i < 6; ++i) {
            view.boxes[i] = platform::fieldText(rows.value(QString::fromLatin1(fields[i])));
        }
    }
    return view;
}

bool MarkStepping::stored(qint64 key) {
    if (!cursor_) {
        return false;
    }
    if (cursor_->count() == 0) {
        // A cursor over no marks may stand on no tables at all: the marks are read afresh,
        // past the last one as before.
        try {
            std::unique_ptr<MarkCursor> fresh = store_.openCursor();
            fresh->moveToEnd();
            cursor_ = std::move(fresh);
        } catch (const platform::DbError&) {
            return false;  // read at the next Change Data on Map
        }
        return cursor_->count() > 0;
    }
    return cursor_->join(key);
}

bool MarkStepping::replaced(qint64 key) {
    if (!cursor_ || cursor_->currentKey() != key) {
        return false;  // the next move reads the mark as it is then
    }
    try {
        cursor_->rows().reread();
    } catch (const platform::DbError&) {
        return false;  // the boxes keep what was read; the next move reads again
    }
    return true;
}

bool MarkStepping::deleted(qint64 key) {
    return cursor_ && cursor_->leave(key);
}

}  // namespace mapdb
