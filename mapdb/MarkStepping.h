#pragma once

#include "mapdb/Mark.h"
#include "platform/Failure.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mapdb {

class MarkCursor;
class MarkStore;

// One step of the Modify Data window through every stored mark.
struct Step {
    enum class Kind {
        Open,         // a cursor on the first stored mark
        Reopen,       // the marks read again, standing where the cursor stood (Open without one)
        Next,         // one mark on; past the last mark nothing further
        Previous,     // one mark back; on the first mark it stays, from past the last to it
        Delete,       // the current mark's three rows, then on to the mark after it
        ReplaceItem,  // text into the current mark's item
        ReplaceArea,  // text into the current mark's area
        ToEnd,        // past the last mark
        StandOn,      // on the mark stored under key, or the first after it
        Close,        // the cursor let go
    };
    Kind kind = Kind::Open;
    QString text = {};
    qint64 key = 0;
};

// Where the cursor stands after a step, as the window shows it.
struct StepView {
    bool open = false;          // a cursor is open
    std::optional<qint64> key;  // the current mark's; none before the first or past the last
    std::optional<int> place;   // of the current mark among all, 1 for the first
    int count = 0;              // the marks in the cursor
    QString mapName;            // the current mark's; empty when none is read
    QStringList boxes;          // item, area, X, Y, x2, y2 as text; empty texts without a row
    enum class Outcome {
        Done,
        NoMark,     // a Delete or Replace found no current mark and changed nothing
        Gone,       // the current mark was no longer stored: nothing changed
        ShownGone,  // (unasked) another program deleted the mark shown
    };
    Outcome outcome = Outcome::Done;
    // The step failed with this: the cursor stands where it stood.
    std::optional<platform::DbError> error = {};
    // What the step wrote: the mark deleted, or the mark replaced as it is stored now.
    std::optional<qint64> deleted = {};
    std::optional<StoredMark> replaced = {};
};

// The Modify Data window's cursor over every stored mark, on the store's own thread: runs the
// window's steps, and keeps the cursor's marks those of the database as other programs change
// them.
class MarkStepping {
  public:
    explicit MarkStepping(MarkStore& store);
    ~MarkStepping();

    // Runs a step; a failure is in the view's error. A write carries token in the change log.
    StepView run(const Step& step, const QString& token);
    StepView view() const;
    bool isOpen() const { return cursor_ != nullptr; }

    // A mark stored, replaced or deleted since the cursor was opened: true when what the window
    // shows changed (the marks' number, the mark shown).
    bool stored(qint64 key);
    bool replaced(qint64 key);
    bool deleted(qint64 key);

  private:
    void runOn(const Step& step, const QString& token, StepView& view);
    // A fresh cursor standing where the current one stands.
    void reopen();
    bool hasCurrentMark() const;

    MarkStore& store_;
    std::unique_ptr<MarkCursor> cursor_;
};

}  // namespace mapdb

Q_DECLARE_METATYPE(mapdb::Step)
Q_DECLARE_METATYPE(mapdb::StepView)
