#pragma once

#include "mapdb/MarkTable.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QUndoStack;

namespace editor {

class MarkSource;

// What the status line tells of the marks found, beyond their number.
struct MarkTally {
    qint64 total = 0;  // the marks of the map chosen (or of all maps), whatever the text
    std::vector<mapdb::ItemAreaCount> areas;  // the marks found, by item and area
    std::vector<mapdb::MapCount> maps;        // every stored map with its number of marks
};

// The stored marks as a table, one row each: key, map name, item, area, shape, X1, Y1, X2 and
// Y2, with the numbers shown as the list columns show them. Rows are read from the source a
// page at a time as the view asks for them, in the order the source sorts them, so a table of
// a million marks costs no more to open or to scroll than one of a thousand.
//
// The first page is read at once and shown; the marks are counted, and their areas summed, on
// a thread of the table's own with a connection of its own (the source's another()), and the
// rows beyond the first page appear when their number comes. A count or sum that comes after
// the filter changed again is dropped. Until the count comes, the table holds the first page
// (or, after a delete or its undo, the number before it less or more the marks changed).
//
// Item and area cells can be edited (the text stored exactly as typed), and selected marks
// deleted; each such change is one command on the undo stack, undone by putting back the same
// rows under the same keys. A change that the database refuses throws platform::DbError with
// nothing changed.
class MarksModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int kPageSize = 100;
    static constexpr int kKeptPages = 64;  // pages held at once; the oldest go first

    MarksModel(MarkSource& source, QUndoStack& undo, QObject* parent = nullptr);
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
    // Waits for the count and the sums being made, and takes them in.
    void settle();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit of an item or area cell: stored at once, as one command on the undo stack.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Sorting is done by the source.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The mark shown at a row; nothing past the last row or when it cannot be read.
    std::optional<mapdb::MarkRow> markAt(int row) const;
    // The row showing the mark stored under key, among the rows read so far; -1 when none.
    int rowOfKey(qint64 key) const;

    // Deletes these marks, all in one transaction, as one command on the undo stack.
    void removeMarks(const std::vector<qint64>& keys);

    // The text shown for a stored value: numbers as the list columns show them.
    static QString shownValue(const QVariant& value, mapdb::MarkColumn column);

    // Used by the commands on the undo stack.
    std::vector<mapdb::KeyedMarkRows> takeOut(const std::vector<qint64>& keys);
    void putBack(const std::vector<mapdb::KeyedMarkRows>& marks);
    void writeText(qint64 key, mapdb::MarkColumn column, const QString& text);

  Q_SIGNALS:
    // Marks went from the store (deleted, or an undone restore), came back (an undone delete)
    // or got a new item or area, through this table.
    void marksRemoved(const std::vector<qint64>& keys);
    void marksRestored(const std::vector<qint64>& keys);
    void markRelabelled(qint64 key, const QString& item, const QString& area);
    // The marks found were counted or summed, or what was counted or summed is out of date.
    void countsChanged();
    // A page could not be read: the rows stay empty. The text is the failure on one line, in
    // the shape every failure is told in.
    void readFailed(const QString& text) const;

  private:
    struct Counter;
    // Reads the first page again; the row count is `expected` (at least that page's rows)
    // until the count comes. Then counts and sums away from this thread.
    void restart(std::optional<qint64> expected);
    // Sums (and when countRows, counts) the marks found away from this thread.
    void tallyLater(quint64 generation, bool countRows);
    void dropPagesFrom(int index);
    void takeCount(quint64 generation, qint64 count);
    void takeTally(quint64 generation, MarkTally tally);
    void takeFailure(quint64 generation, const QString& text);
    const std::vector<mapdb::MarkRow>* page(int index) const;

    MarkSource& source_;
    std::shared_ptr<Counter> counter_;
    QUndoStack& undo_;
    mapdb::MarkFilter filter_;
    mapdb::MarkOrder order_;
    qint64 count_ = 0;
    bool counted_ = true;
    std::optional<MarkTally> tally_;
    mutable QHash<int, std::vector<mapdb::MarkRow>> pages_;
    mutable std::vector<int> pageAge_;  // page indexes, the oldest read first
};

}  // namespace editor
