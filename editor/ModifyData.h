#pragma once

#include "shell/MarkTextSlots.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

namespace mapdb {
class MarkCursor;
class MarkStore;
}  // namespace mapdb

namespace platform {
class BoundField;
}

namespace editor {

class Form5;

// The Modify Data window's commands: stepping through every stored mark, replacing a mark's
// item or area, deleting a mark. The window's six boxes show the current mark (item, area,
// start X and Y, end X and Y) and follow every move; they are empty when no mark is current.
//
// The place in the marks lives here, not in the window, so it outlasts the window being hidden
// and the main window being rebuilt. The window changes stored rows only through its buttons:
// text typed into the item or area box is not stored. What a command could not do is said in
// the window's status line, never in a message box; a database that refuses a write throws
// platform::DbError, naming the file, with nothing written.
class ModifyData : public QObject {
    Q_OBJECT

  public:
    explicit ModifyData(mapdb::MarkStore& store);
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

    Form5* window() const { return form_.data(); }
    // The marks the window steps through; none before the window was loaded.
    mapdb::MarkCursor* cursor() const { return cursor_.get(); }
    // The text boxes Refresh Map puts on the picture for the marks, by slot.
    shell::MarkTextSlots& markBoxes() { return markBoxes_; }

    static constexpr const char* kNoMarkToReplace = "No mark is shown: nothing was replaced.";
    static constexpr const char* kNoMarkToDelete = "No mark is shown: nothing was deleted.";
    static constexpr const char* kMarkGone =
        "This mark is no longer stored (another program deleted it): nothing was replaced.";
    static constexpr const char* kAlreadyDeleted =
        "That mark had already been deleted by another program.";

  private:
    // Load: a cursor on the first stored mark, the boxes bound to it.
    void load(Form5& form);
    void useCursor(std::unique_ptr<mapdb::MarkCursor> cursor);
    void unload();
    // A message in the status line, under the current mark's place, until the next command.
    void tell(const QString& text);
    // "Mark 3 of 29, map seaside-town.png": the current mark's place among all marks, in the
    // order the window steps; empty when no mark is current.
    QString placeText() const;
    void showStatus();
    bool hasCurrentMark() const;

    mapdb::MarkStore& store_;
    QPointer<Form5> form_;
    std::unique_ptr<mapdb::MarkCursor> cursor_;
    std::array<QPointer<platform::BoundField>, 6> bindings_;
    QMetaObject::Connection formGone_;
    shell::MarkTextSlots markBoxes_;
    QString message_;
};

}  // namespace editor
