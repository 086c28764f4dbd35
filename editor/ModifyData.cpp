#include "editor/ModifyData.h"

#include "editor/Form5.h"
#include "mapdb/StoreWorker.h"
#include "platform/Failure.h"
#include "ui_form5.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <array>

namespace editor {

using mapdb::Step;
using mapdb::StepView;

namespace {

// The command a step belongs to, as a failure's message names it.
QString commandName(Step::Kind kind) {
    switch (kind) {
        case Step::Kind::Open:
        case Step::Kind::Reopen:
            return QStringLiteral("Change Data on Map");
        case Step::Kind::Next:
            return QStringLiteral("Next");
        case Step::Kind::Previous:
            return QStringLiteral("Previous");
        case Step::Kind::Delete:
            return QStringLiteral("Delete");
        case Step::Kind::ReplaceItem:
        case Step::Kind::ReplaceArea:
            return QStringLiteral("Replace with");
        case Step::Kind::ToEnd:
            return QStringLiteral("Refresh Map");
        case Step::Kind::StandOn:
        case Step::Kind::Close:
            break;
    }
    return QStringLiteral("Showing the marks");
}

// What the status line says of a step's outcome.
QString outcomeText(Step::Kind kind, StepView::Outcome outcome) {
    const bool deleting = kind == Step::Kind::Delete;
    switch (outcome) {
        case StepView::Outcome::Done:
            return {};
        case StepView::Outcome::NoMark:
            return QString::fromLatin1(deleting ? ModifyData::kNoMarkToDelete
                                                : ModifyData::kNoMarkToReplace);
        case StepView::Outcome::Gone:
            return QString::fromLatin1(deleting ? ModifyData::kAlreadyDeleted
                                                : ModifyData::kMarkGone);
        case StepView::Outcome::ShownGone:
            return QString::fromLatin1(ModifyData::kShownMarkDeleted);
    }
    return {};
}

}  // namespace

ModifyData::ModifyData(mapdb::StoreThread& store, Command command)
    : store_(store), command_(std::move(command)) {
    connect(&store_, &mapdb::StoreThread::stepped, this, &ModifyData::take);
}

ModifyData::~ModifyData() {
    disconnect(formGone_);
    unload();
}

void ModifyData::ask(Step::Kind kind, const QString& text, qint64 key) {
    asked_.emplace(store_.step(Step{kind, text, key}), kind);
}

void ModifyData::changeDataOnMap(Form5& form) {
    if (&form != form_.data()) {
        disconnect(formGone_);
        unload();
        form_ = &form;
        // The close box unloads the window: shown again, it opens on the first mark.
        formGone_ = connect(&form, &QObject::destroyed, this, [this] { unload(); });
        ask(Step::Kind::Open);
    } else {
        // Read again: marks stored since the last reading join, and the window stays put.
        ask(Step::Kind::Reopen);
    }
    tell(QString());
    form.show();
    form.raise();
    form.activateWindow();
}

void ModifyData::unload() {
    // Also called while the window is being destroyed, no longer a Form5: only whether it is
    // there is asked, never the window itself.
    if (!form_.isNull() || shown_.open || !asked_.empty()) {
        store_.step(Step{Step::Kind::Close});  // its answer, as every one asked before, is let go
    }
    asked_.clear();
    shown_ = StepView{};
    form_ = nullptr;
    message_.clear();
}

void ModifyData::take(quint64 request, const StepView& view) {
    // What a step wrote shows on the main window even when the window has gone meanwhile.
    if (view.deleted) {
        Q_EMIT markDeleted(*view.deleted);
    }
    if (view.replaced) {
        Q_EMIT markReplaced(*view.replaced);
    }
    Step::Kind kind = Step::Kind::StandOn;
    if (request != 0) {
        const auto asked = asked_.find(request);
        if (asked == asked_.end()) {
            return;  // asked by a window unloaded since, or by another user of the store
        }
        kind = asked->second;
        asked_.erase(asked);
    } else if (!form_ || !asked_.empty()) {
        return;  // the answers still to come show the marks as they are then
    }
    command_(commandName(kind), [&] {
        // A step that failed, or found nothing to act on, moved nothing: the boxes keep what
        // they show, typed text too.
        const bool moved = !view.error && view.outcome != StepView::Outcome::NoMark;
        show(view, moved);
        // A message stays until the next answer to a command.
        if (request != 0 || view.outcome != StepView::Outcome::Done) {
            message_ = outcomeText(kind, view.outcome);
        }
        showStatus();
        if (view.error) {
            throw *view.error;
        }
    });
    Q_EMIT answered();
}

void ModifyData::show(const StepView& view, bool boxes) {
    shown_ = view;
    if (!form_ || !boxes) {
        return;
    }
    Ui::Form5& ui = form_->ui();
    const std::array<QLineEdit*, 6> shownIn{ui.Text1, ui.Text2, ui.Text3,
                                            ui.Text4, ui.Text5, ui.Text6};
    for (std::size_t i = 0; i < shownIn.size(); ++i) {
        shownIn[i]->setText(view.boxes.value(int(i)));
    }
}

void ModifyData::tell(const QString& text) {
    message_ = text;
    showStatus();
}

QString ModifyData::placeText() const {
    if (!shown_.place) {
        return {};
    }
    return QStringLiteral("Mark %1 of %2, map %3")
        .arg(*shown_.place)
        .arg(shown_.count)
        .arg(shown_.mapName);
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

void ModifyData::next() {
    ask(Step::Kind::Next);
}

void ModifyData::previous() {
    ask(Step::Kind::Previous);
}

void ModifyData::deleteMark() {
    ask(Step::Kind::Delete);
}

void ModifyData::replaceItem() {
    if (form_) {
        ask(Step::Kind::ReplaceItem, form_->ui().Combo1->currentText());
    }
}

void ModifyData::replaceArea() {
    if (form_) {
        ask(Step::Kind::ReplaceArea, form_->ui().Combo2->currentText());
    }
}

void ModifyData::standPastLastMark() {
    ask(Step::Kind::ToEnd);
}

void ModifyData::standOn(qint64 key) {
    ask(Step::Kind::StandOn, QString(), key);
}

}  // namespace editor
