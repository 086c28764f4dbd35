#pragma once

#include "mapdb/MarkStepping.h"
#include "shell/MarkTextSlots.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

namespace mapdb {
class StoreThread;
}  // namespace mapdb

namespace editor {

class Form5;

// The Modify Data window's commands: stepping through every stored mark, replacing a mark's
// item or area, deleting a mark. The window's six boxes show the current mark (item, area,
// start X and Y, end X and Y) and follow every move; they are empty when no mark is current.
//
// The cursor over the marks lives on the store's thread (mapdb::MarkStepping): each command
// is a step queued there after the writes asked before it, and its answer comes back as a
// signal, so the window never waits on the database. The place in the marks outlasts the
// window being hidden and the main window being rebuilt. Marks stored, changed or deleted
// meanwhile, here or by another program, show in the stepping as they are told. The window
// changes stored rows only through its buttons: text typed into the item or area box is not
// stored. What a command could not do is said in the window's status line, never in a message
// box; a database that refuses a write or a read fails the command, naming the file, with
// nothing written.
class ModifyData : public QObject {
    Q_OBJECT

  public:
    // Runs the handling of an answer as a command named `what` (a failure becomes a message).
    using Command = std::function<bool(const QString& what, const std::function<void()>& run)>;
    ModifyData(mapdb::StoreThread& store, Command command);
    ~ModifyData() override;

    // "Change Data on Map": shows the window without blocking the main window. A window shown
    // for the first time (or again after its close box) opens on the first stored mark. A
    // window already open, or hidden by Refresh Map, reads the stored marks again, so marks
    // placed meanwhile join them, and stays where it was: on the mark it shows (on the next
    // one when another program deleted it), or past the last mark.
    void changeDataOnMap(Form5& form);

    void next();
    void previous();
    // Deletes the current mark at once, without asking, and shows the one after it.
    void deleteMark();
    // Writes the item list's (area list's) text exactly as it stands into the current mark.
    void replaceItem();
    void replaceArea();
    // Refresh Map walked every stored mark: the window stands past the last one.
    void standPastLastMark();
    // Stands on the mark stored under key, or on the first one after it.
    void standOn(qint64 key);

    Form5* window() const { return form_.data(); }
    // Where the window stands, as its last answer said.
    const mapdb::StepView& shown() const { return shown_; }
    // Steps asked and not answered yet.
    int waiting() const { return int(asked_.size()); }
    // The text boxes Refresh Map puts on the picture for the marks, by slot.
    shell::MarkTextSlots& markBoxes() { return markBoxes_; }

    static constexpr const char* kNoMarkToReplace = "No mark is shown: nothing was replaced.";
    static constexpr const char* kNoMarkToDelete = "No mark is shown: nothing was deleted.";
    static constexpr const char* kMarkGone =
        "This mark is no longer stored (another program deleted it): nothing was replaced.";
    static constexpr const char* kAlreadyDeleted =
        "That mark had already been deleted by another program.";
    static constexpr const char* kShownMarkDeleted =
        "The mark shown was deleted by another program: Next shows the one after it.";

  Q_SIGNALS:
    // A step's answer, or a change from elsewhere, is shown.
    void answered();
    // A step deleted this mark, or replaced its item or area (as it is stored now).
    void markDeleted(qint64 key);
    void markReplaced(const mapdb::StoredMark& mark);

  private:
    void ask(mapdb::Step::Kind kind, const QString& text = {}, qint64 key = 0);
    void take(quint64 request, const mapdb::StepView& view);
    void show(const mapdb::StepView& view, bool boxes);
    void unload();
    // A message in the status line, under the current mark's place, until the next answer.
    void tell(const QString& text);
    // "Mark 3 of 29, map seaside-town.png": the current mark's place among all marks, in the
    // order the window steps; empty when no mark is current.
    QString placeText() const;
    void showStatus();

    mapdb::StoreThread& store_;
    Command command_;
    QPointer<Form5> form_;
    QMetaObject::Connection formGone_;
    std::map<quint64, mapdb::Step::Kind> asked_;  // by request
    mapdb::StepView shown_;
    shell::MarkTextSlots markBoxes_;
    QString message_;
};

}  // namespace editor
