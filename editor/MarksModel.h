#pragma once

#include "mapdb/MarkTable.h"
#include "platform/Failure.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QUndoCommand;
class QUndoStack;

namespace mapdb {
class MarkStore;
class StoreThread;
}  // namespace mapdb

namespace editor {

// What the status line tells of the marks found, beyond their number.
struct MarkTally {
    qint64 total = 0;  // the marks of the map chosen (or of all maps), whatever the text
    std::vector<mapdb::ItemAreaCount> areas;  // the marks found, by item and area
    std::vector<mapdb::MapCount> maps;        // every stored map with its number of marks
};

// The stored marks as a table, one row each: key, map name, item, area, shape, X1, Y1, X2 and
// Y2, with the numbers shown as the list columns show them. Rows are read a page at a time as
// the view asks for them, in the order the store sorts them, so a table of a million marks
// costs no more to open or to scroll than one of a thousand.
//
// Every page read and every change goes to the store's worker (mapdb::StoreThread) as a
// request, after the requests before it: the table never waits on the database. A cell whose
// page has not come yet is empty; its page is asked for once, and dataChanged tells when it
// came. A page that comes after the filter, the order or the marks changed is dropped.
//
// The marks are counted, and their areas summed, on a thread of the table's own with a
// connection of its own: those reads take long on a big table and would hold up the marks
// placed on the map behind them on the worker. A count or sum that comes after the filter
// changed again is dropped. Until the count comes, the table holds the rows of the first page
// (or, after a delete or its undo, the number before it less or more the marks changed).
//
// Item and area cells can be edited (the text stored exactly as typed), and selected marks
// deleted; each such change is one command on the undo stack, undone by putting back the same
// rows under the same keys. A command's change is sent when the stack does or undoes it, and
// what follows it on the screen (the rows read again, marksRemoved and the like) when the
// database confirmed it. A new command waits for the changes sent before it. A change the
// database refuses is told by writeFailed with the database's failure; the changes sent after it
// are not made, and the stack is taken back to where the database stands.
class MarksModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int kPageSize = 100;
    static constexpr int kKeptPages = 64;  // pages held at once; the oldest go first

    // store: the worker's store, whose copy the counts and sums are read through.
    MarksModel(mapdb::StoreThread& worker, const mapdb::MarkStore& store, QUndoStack& undo,
               QObject* parent = nullptr);
    ~MarksModel() override;

    // Which marks the table shows; counts them and reads their first rows again.
    void setFilter(const mapdb::MarkFilter& filter);
    const mapdb::MarkFilter& filter() const { return filter_; }
    const mapdb::MarkOrder& order() const { return order_; }
    // Counts and reads again (marks stored or changed elsewhere show).
    void reload();
    // The same, keeping the number of rows until the new count comes, so that a view scrolled
    // far down stays where it was while the marks are counted again.
    void refresh();

    // Whether rowCount() is the number of marks found, rather than those shown until the
    // count comes.
    bool counted() const { return counted_; }
    // The sums and counts of the marks found, once they have come.
    const std::optional<MarkTally>& tally() const { return tally_; }
    // Pages asked for and changes sent, not answered yet.
    int waiting() const { return int(asked_.size()) + writing_; }
    // Waits for every page and change asked for and the count and sums being made, and takes
    // them in. For tests and benchmarks: the program itself never waits.
    void settle();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit of an item or area cell: sent at once, as one command on the undo stack.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Sorting is done by the store.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The mark shown at a row, when its page has come; nothing past the last row or before
    // then (its page is asked for).
    std::optional<mapdb::MarkRow> markAt(int row) const;
    // The row showing the mark stored under key, among the rows read so far; -1 when none.
    int rowOfKey(qint64 key) const;

    // Deletes these marks, all in one transaction, as one command on the undo stack.
    void removeMarks(const std::vector<qint64>& keys);

    // The text shown for a stored value: numbers as the list columns show them.
    static QString shownValue(const QVariant& value, mapdb::MarkColumn column);

    // Used by the commands on the undo stack. What the stack did: pushed the command (and so
    // did it the first time), undid it or did it again.
    enum class StackMove { Push, Undo, Redo };
    // Sends work (which gives false when it changed nothing worth showing); confirmed runs
    // when it was done, what names it when it failed.
    void write(const QString& what, StackMove move, std::function<bool(mapdb::MarkTable&)> work,
               std::function<void()> confirmed);
    // Whether the stack is being taken back after a refused change: commands then send nothing.
    bool takingBack() const { return takingBack_; }
    // What follows a change the database confirmed.
    void removed(const std::vector<mapdb::KeyedMarkRows>& taken);
    void restored(const std::vector<mapdb::KeyedMarkRows>& marks);
    void relabelled(const mapdb::MarkRow& fresh);

  Q_SIGNALS:
    // Marks went from the store (deleted, or an undone restore), came back (an undone delete)
    // or got a new item or area, through this table: told once the database confirmed it.
    void marksRemoved(const std::vector<qint64>& keys);
    void marksRestored(const std::vector<mapdb::KeyedMarkRows>& marks);
    void markRelabelled(qint64 key, const QString& item, const QString& area);
    // The marks found were counted or summed, or what was counted or summed is out of date.
    void countsChanged();
    // The marks could not be read or counted: the rows stay empty. Told once until the table
    // is read again; failureLine() gives it on one line, in the shape every failure is told in.
    void readFailed(const platform::DbError& failure) const;
    // A change (`what`) was refused by the database: nothing of it was done.
    void writeFailed(const QString& what, const platform::DbError& failure);

  private:
    struct Counter;
    struct WriteChain;
    // Forgets the pages and reads the first one again; the row count is `expected` until the
    // first page or the count comes. Then counts and sums away from this thread.
    void restart(std::optional<qint64> expected);
    // Sums (and when countRows, counts) the marks found away from this thread.
    void tallyLater(quint64 generation, bool countRows);
    void dropPagesFrom(int index);
    void setCount(qint64 count);
    void takeCount(quint64 generation, qint64 count);
    void takeTally(quint64 generation, MarkTally tally);
    void takeFailure(quint64 generation, const platform::DbError& failure);
    void tellReadFailure(const platform::DbError& failure) const;
    // Asks the worker for a page, unless it is held, asked for, or past the end.
    void askPage(int index) const;
    void takePage(int index, quint64 ticket, std::vector<mapdb::MarkRow> rows,
                  const std::optional<platform::DbError>& failure);
    void takeBack();
    // Pushes a new command, once the changes sent before are answered: pushing drops the
    // commands undone, and an undo not yet confirmed may still be refused.
    void push(QUndoCommand* command);
    const std::vector<mapdb::MarkRow>* page(int index) const;

    mapdb::StoreThread& worker_;
    std::shared_ptr<Counter> counter_;
    QUndoStack& undo_;
    mapdb::MarkFilter filter_;
    mapdb::MarkOrder order_;
    qint64 count_ = 0;
    bool counted_ = true;
    std::optional<MarkTally> tally_;
    mutable QHash<int, std::vector<mapdb::MarkRow>> pages_;
    mutable std::vector<int> pageAge_;   // page indexes, the oldest read first
    mutable QHash<int, quint64> asked_;  // pages on their way: the ticket their answer carries
    mutable quint64 nextTicket_ = 0;
    mutable bool readFailureTold_ = false;  // since the table was last read afresh
    int writing_ = 0;                       // changes sent and not answered
    std::shared_ptr<WriteChain> chain_;
    std::vector<StackMove> refused_;  // of changes refused or not made, in the order sent
    bool takingBack_ = false;
    std::vector<std::unique_ptr<QUndoCommand>> toPush_;  // waiting for the changes before
};

}  // namespace editor
