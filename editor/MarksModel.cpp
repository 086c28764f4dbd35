#include "editor/MarksModel.h"

#include "editor/MarkSource.h"
#include "mapdb/Mark.h"
#include "platform/Convert.h"
#include "platform/Database.h"
#include "platform/HandOff.h"

#include <QCoreApplication>
#include <QThread>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>

namespace editor {

using mapdb::MarkColumn;

namespace {

const char* const kHeadings[mapdb::kMarkColumnCount] = {"Key", "Map", "Item", "Area", "Shape",
                                                        "X1",  "Y1",  "X2",   "Y2"};

bool isNumberColumn(MarkColumn column) {
    return column == MarkColumn::X1 || column == MarkColumn::Y1 || column == MarkColumn::X2 ||
           column == MarkColumn::Y2;
}

std::vector<qint64> keysOf(const std::vector<mapdb::KeyedMarkRows>& marks) {
    std::vector<qint64> keys;
    keys.reserve(marks.size());
    for (const mapdb::KeyedMarkRows& mark : marks) {
        keys.push_back(mark.key);
    }
    return keys;
}

// Deleting marks; undone by storing their rows again under their keys. The first deletion is
// done before the command is pushed, so a refused one leaves nothing on the stack.
class DeleteCommand final : public QUndoCommand {
  public:
    DeleteCommand(MarksModel& model, std::vector<mapdb::KeyedMarkRows> taken)
        : model_(model), taken_(std::move(taken)) {
        setText(taken_.size() == 1 ? QStringLiteral("Delete mark %1").arg(taken_.front().key)
                                   : QStringLiteral("Delete %1 marks").arg(taken_.size()));
    }
    void redo() override {
        if (first_) {
            first_ = false;
            return;
        }
        model_.takeOut(keysOf(taken_));
    }
    void undo() override { model_.putBack(taken_); }

  private:
    MarksModel& model_;
    std::vector<mapdb::KeyedMarkRows> taken_;
    bool first_ = true;
};

// A new item or area text; undone by writing back the text it had.
class EditCommand final : public QUndoCommand {
  public:
    EditCommand(MarksModel& model, qint64 key, MarkColumn column, QString before, QString after)
        : model_(model),
          key_(key),
          column_(column),
          before_(std::move(before)),
          after_(std::move(after)) {
        setText(QStringLiteral("Edit mark %1").arg(key));
    }
    void redo() override {
        if (first_) {
            first_ = false;
            return;
        }
        model_.writeText(key_, column_, after_);
    }
    void undo() override { model_.writeText(key_, column_, before_); }

  private:
    MarksModel& model_;
    qint64 key_;
    MarkColumn column_;
    QString before_;
    QString after_;
    bool first_ = true;
};

// Counts and sums the marks a filter finds, looking its text up once: their number is what
// the sums add up to. The count is handed to counted as soon as it is known; nothing once
// stale() says the marks found are no longer those shown.
std::optional<MarkTally> tallyMarks(MarkSource& source, const mapdb::MarkFilter& filter,
                                    bool countRows, qint64 known,
                                    const std::function<bool()>& stale,
                                    const std::function<void(qint64)>& counted) {
    MarkTally tally;
    if (filter.text.isEmpty()) {
        // Counted through Cord alone, well before the sums, which read every mark's item.
        qint64 count = known;
        if (countRows) {
            count = source.count(filter);
            counted(count);
        }
        tally.total = count;
        if (stale()) {
            return std::nullopt;
        }
        tally.areas = source.itemAreas(filter);
    } else {
        tally.areas = source.itemAreas(filter);
        if (countRows) {
            qint64 count = 0;
            for (const mapdb::ItemAreaCount& area : tally.areas) {
                count += area.marks;
            }
            counted(count);
        }
        if (stale()) {
            return std::nullopt;
        }
        tally.total = source.count({filter.mapName, QString()});
    }
    if (stale()) {
        return std::nullopt;
    }
    tally.maps = source.maps();
    return tally;
}

}  // namespace

// Where the counts and sums are made, one request after the other: a thread of their own,
// the only user of the source's connection, and the number of the latest request, against
// which every answer is checked.
struct MarksModel::Counter {
    QThread thread;
    QObject context;                     // lives on the thread: requests are queued to it
    std::unique_ptr<MarkSource> source;  // used on the thread only
    std::atomic<quint64> generation{0};
};

MarksModel::MarksModel(MarkSource& source, QUndoStack& undo, QObject* parent)
    : QAbstractTableModel(parent),
      source_(source),
      counter_(std::make_shared<Counter>()),
      undo_(undo) {
    counter_->source = source_.another();
    if (counter_->source) {
        counter_->thread.setObjectName(QStringLiteral("marks counted"));
        counter_->context.moveToThread(&counter_->thread);
        counter_->thread.start();
    }
}

MarksModel::~MarksModel() {
    if (!counter_->source) {
        return;
    }
    ++counter_->generation;
    // After every request queued before it; the source's copy goes on the thread it used.
    platform::runOn(&counter_->context, [counter = counter_.get()] { counter->source.reset(); });
    counter_->thread.quit();
    counter_->thread.wait();
}

void MarksModel::setFilter(const mapdb::MarkFilter& filter) {
    filter_ = filter;
    reload();
}

void MarksModel::reload() {
    restart(std::nullopt);
}

namespace {
// How a read that failed is told in the window's status line: on one line, in the shape every
// failure is told in.
QString readFailure(const platform::DbError& error) {
    return platform::failureLine(error, QStringLiteral("The marks could not be read"));
}
}  // namespace

void MarksModel::refresh() {
    restart(count_);
}

void MarksModel::restart(std::optional<qint64> expected) {
    const quint64 generation = ++counter_->generation;
    beginResetModel();
    pages_.clear();
    pageAge_.clear();
    std::vector<mapdb::MarkRow> first;
    bool read = true;
    try {
        first = source_.rows(filter_, order_, 0, kPageSize);
    } catch (const platform::DbError& error) {
        read = false;
        Q_EMIT readFailed(readFailure(error));
    }
    // A first page that is not full holds every mark found: nothing more to count.
    counted_ = !read || int(first.size()) < kPageSize;
    count_ = counted_ ? qint64(first.size())
                      : std::max<qint64>(expected.value_or(0), qint64(first.size()));
    if (read) {
        pageAge_.push_back(0);
        pages_.insert(0, std::move(first));
    }
    endResetModel();
    if (read) {
        tallyLater(generation, !counted_);
    } else {
        tally_.reset();
        Q_EMIT countsChanged();
    }
}

void MarksModel::tallyLater(quint64 generation, bool countRows) {
    tally_.reset();
    Q_EMIT countsChanged();
    const std::shared_ptr<Counter> counter = counter_;
    const auto stale = [counter, generation] { return counter->generation != generation; };
    const auto run = [this, stale, generation, countRows, filter = filter_, known = count_](
                         MarkSource& source, bool queued) {
        if (stale()) {
            return;  // typed over before it began
        }
        const auto deliver = [this, queued](std::function<void()> take) {
            if (queued) {
                platform::postTo(this, std::move(take));
            } else {
                take();
            }
        };
        try {
            std::optional<MarkTally> tally =
                tallyMarks(source, filter, countRows, known, stale, [&](qint64 count) {
                    deliver([this, generation, count] { takeCount(generation, count); });
                });
            if (tally) {
                deliver([this, generation, tally = std::move(*tally)]() mutable {
                    takeTally(generation, std::move(tally));
                });
            }
        } catch (const platform::DbError& error) {
            deliver(
                [this, generation, text = readFailure(error)] { takeFailure(generation, text); });
        }
    };
    if (!counter->source) {
        run(source_, false);  // no other connection: counted here
        return;
    }
    platform::postTo(&counter->context, [run, counter] { run(*counter->source, true); });
}

void MarksModel::dropPagesFrom(int index) {
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (it.key() >= index) {
            pageAge_.erase(std::find(pageAge_.begin(), pageAge_.end(), it.key()));
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
}

void MarksModel::takeCount(quint64 generation, qint64 count) {
    if (generation != counter_->generation) {
        return;
    }
    counted_ = true;
    if (count != count_) {
        // The page at the old end may have been read short, and those after it were read
        // against a guess.
        dropPagesFrom(int(std::min(count, count_) / kPageSize));
        const int before = rowCount();
        const int after = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
        if (after > before) {
            beginInsertRows({}, before, after - 1);
            count_ = count;
            endInsertRows();
        } else if (after < before) {
            beginRemoveRows({}, after, before - 1);
            count_ = count;
            endRemoveRows();
        } else {
            count_ = count;
        }
    }
    Q_EMIT countsChanged();
}

void MarksModel::takeTally(quint64 generation, MarkTally tally) {
    if (generation != counter_->generation) {
        return;
    }
    tally_ = std::move(tally);
    Q_EMIT countsChanged();
}

void MarksModel::takeFailure(quint64 generation, const QString& text) {
    if (generation != counter_->generation) {
        return;
    }
    counted_ = true;
    Q_EMIT readFailed(text);
    Q_EMIT countsChanged();
}

void MarksModel::settle() {
    if (counter_->source) {
        // Requests run in order: once this one has, so have all before it.
        platform::runOn(&counter_->context, [] {});
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

int MarksModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(std::min<qint64>(count_, std::numeric_limits<int>::max()));
}

int MarksModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : mapdb::kMarkColumnCount;
}

const std::vector<mapdb::MarkRow>* MarksModel::page(int index) const {
    if (auto found = pages_.find(index); found != pages_.end()) {
        return &found.value();
    }
    const qint64 start = qint64(index) * kPageSize;
    if (start >= count_) {
        return nullptr;
    }
    const int size = int(std::min<qint64>(kPageSize, count_ - start));
    std::vector<mapdb::MarkRow> rows;
    // A page next to one already read and full follows on from its last (or first) row.
    const auto full = [this](int at) -> const std::vector<mapdb::MarkRow>* {
        const auto found = pages_.find(at);
        return found != pages_.end() && int(found->size()) == kPageSize ? &found.value() : nullptr;
    };
    mapdb::MarkOrder reversed = order_;
    reversed.descending = !reversed.descending;
    try {
        if (const auto* before = index > 0 ? full(index - 1) : nullptr) {
            rows = source_.rowsAfter(filter_, order_, before->back(), size);
        } else if (const auto* after = full(index + 1)) {
            rows = source_.rowsAfter(filter_, reversed, after->front(), size);
            std::reverse(rows.begin(), rows.end());
        } else if (counted_ && start > count_ / 2) {
            // Nearer the end: read it backwards from there, which the database skips to as
            // cheaply as to the first rows.
            rows = source_.rows(filter_, reversed, count_ - start - size, size);
            std::reverse(rows.begin(), rows.end());
        } else {
            rows = source_.rows(filter_, order_, start, size);
        }
    } catch (const platform::DbError& error) {
        Q_EMIT readFailed(readFailure(error));
    }
    if (int(pageAge_.size()) >= kKeptPages) {
        pages_.remove(pageAge_.front());
        pageAge_.erase(pageAge_.begin());
    }
    pageAge_.push_back(index);
    return &pages_.insert(index, std::move(rows)).value();
}

std::optional<mapdb::MarkRow> MarksModel::markAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    const std::vector<mapdb::MarkRow>* rows = page(row / kPageSize);
    const std::size_t at = std::size_t(row % kPageSize);
    if (!rows || at >= rows->size()) {
        return std::nullopt;
    }
    return (*rows)[at];
}

int MarksModel::rowOfKey(qint64 key) const {
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it) {
        for (std::size_t i = 0; i < it.value().size(); ++i) {
            if (it.value()[i].key == key) {
                return it.key() * kPageSize + int(i);
            }
        }
    }
    return -1;
}

QString MarksModel::shownValue(const QVariant& value, MarkColumn column) {
    if (value.isNull()) {
        return {};
    }
    if (column == MarkColumn::Key) {
        return QString::number(value.toLongLong());
    }
    if (isNumberColumn(column)) {
        if (const std::optional<float> number = mapdb::storedNumber(value)) {
            return platform::singleToText(*number);
        }
    }
    return value.toString();
}

QVariant MarksModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    const std::optional<mapdb::MarkRow> mark = markAt(index.row());
    if (!mark) {
        return {};
    }
    const auto column = MarkColumn(index.column());
    return shownValue((*mark)[column], column);
}

QVariant MarksModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal && section >= 0 && section < mapdb::kMarkColumnCount) {
        return QString::fromLatin1(kHeadings[section]);
    }
    return orientation == Qt::Vertical ? QVariant(section + 1) : QVariant();
}

Qt::ItemFlags MarksModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const auto column = MarkColumn(index.column());
    if (column == MarkColumn::Item || column == MarkColumn::Area) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool MarksModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const auto column = MarkColumn(index.column());
    if (role != Qt::EditRole || (column != MarkColumn::Item && column != MarkColumn::Area)) {
        return false;
    }
    const std::optional<mapdb::MarkRow> mark = markAt(index.row());
    if (!mark) {
        return false;
    }
    const QString before = (*mark)[column].toString();
    const QString after = value.toString();
    if (before == after && !(*mark)[column].isNull()) {
        return false;
    }
    writeText(mark->key, column, after);
    undo_.push(new EditCommand(*this, mark->key, column, before, after));
    return true;
}

void MarksModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= mapdb::kMarkColumnCount) {
        return;
    }
    order_ = {MarkColumn(column), order == Qt::DescendingOrder};
    if (!counted_) {
        reload();
        return;
    }
    // The same marks in another order: their count and sums stand.
    beginResetModel();
    pages_.clear();
    pageAge_.clear();
    endResetModel();
}

void MarksModel::removeMarks(const std::vector<qint64>& keys) {
    std::vector<mapdb::KeyedMarkRows> taken = takeOut(keys);
    if (!taken.empty()) {
        undo_.push(new DeleteCommand(*this, std::move(taken)));
    }
}

std::vector<mapdb::KeyedMarkRows> MarksModel::takeOut(const std::vector<qint64>& keys) {
    std::vector<mapdb::KeyedMarkRows> taken = source_.remove(keys);
    // Until counted again: the marks taken were among those shown.
    restart(std::max<qint64>(0, count_ - qint64(taken.size())));
    Q_EMIT marksRemoved(keysOf(taken));
    return taken;
}

void MarksModel::putBack(const std::vector<mapdb::KeyedMarkRows>& marks) {
    source_.restore(marks);
    restart(count_ + qint64(marks.size()));
    Q_EMIT marksRestored(keysOf(marks));
}

void MarksModel::writeText(qint64 key, MarkColumn column, const QString& text) {
    if (!source_.setText(key, column, text)) {
        return;  // no longer stored
    }
    const std::optional<mapdb::MarkRow> fresh = source_.row(key);
    if (!fresh) {
        return;
    }
    // The row stays where it stands until the table is read again, even when its new text
    // would sort it elsewhere or no longer matches the filter.
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        for (std::size_t i = 0; i < it.value().size(); ++i) {
            if (it.value()[i].key == key) {
                it.value()[i] = *fresh;
                const int row = it.key() * kPageSize + int(i);
                Q_EMIT dataChanged(index(row, 0), index(row, mapdb::kMarkColumnCount - 1));
            }
        }
    }
    Q_EMIT markRelabelled(key, (*fresh)[MarkColumn::Item].toString(),
                          (*fresh)[MarkColumn::Area].toString());
    // The sums change; the rows shown stay.
    tallyLater(++counter_->generation, !counted_);
}

}  // namespace editor
