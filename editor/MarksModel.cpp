#include "editor/MarksModel.h"

#include "mapdb/Mark.h"
#include "mapdb/MarkStore.h"
#include "mapdb/StoreWorker.h"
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

// Deleting marks; undone by storing their rows again under their keys. The rows are those the
// deletion took out, kept when the database gave them: an undo sent before that runs after it
// on the worker, and finds them there.
class DeleteCommand final : public QUndoCommand {
  public:
    DeleteCommand(MarksModel& model, std::vector<qint64> keys)
        : model_(model),
          keys_(std::move(keys)),
          taken_(std::make_shared<std::vector<mapdb::KeyedMarkRows>>()) {
        setText(keys_.size() == 1 ? QStringLiteral("Delete mark %1").arg(keys_.front())
                                  : QStringLiteral("Delete %1 marks").arg(keys_.size()));
    }
    void redo() override {
        if (model_.takingBack()) {
            return;
        }
        const MarksModel::StackMove move =
            pushed_ ? MarksModel::StackMove::Redo : MarksModel::StackMove::Push;
        pushed_ = true;
        model_.write(
            move == MarksModel::StackMove::Push ? text() : QStringLiteral("Redo ") + text(), move,
            [keys = keys_, taken = taken_](mapdb::MarkTable& table) {
                *taken = table.remove(keys);
                return true;
            },
            [&model = model_, taken = taken_] { model.removed(*taken); });
    }
    void undo() override {
        if (model_.takingBack()) {
            return;
        }
        model_.write(
            QStringLiteral("Undo ") + text(), MarksModel::StackMove::Undo,
            [taken = taken_](mapdb::MarkTable& table) {
                table.restore(*taken);
                return true;
            },
            [&model = model_, taken = taken_] { model.restored(*taken); });
    }

  private:
    MarksModel& model_;
    std::vector<qint64> keys_;
    std::shared_ptr<std::vector<mapdb::KeyedMarkRows>> taken_;  // used on the worker
    bool pushed_ = false;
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
        if (!model_.takingBack()) {
            const MarksModel::StackMove move =
                pushed_ ? MarksModel::StackMove::Redo : MarksModel::StackMove::Push;
            pushed_ = true;
            send(move,
                 move == MarksModel::StackMove::Push ? text() : QStringLiteral("Redo ") + text(),
                 after_);
        }
    }
    void undo() override {
        if (!model_.takingBack()) {
            send(MarksModel::StackMove::Undo, QStringLiteral("Undo ") + text(), before_);
        }
    }

  private:
    void send(MarksModel::StackMove move, const QString& what, const QString& text) {
        auto fresh = std::make_shared<std::optional<mapdb::MarkRow>>();
        model_.write(
            what, move,
            [key = key_, column = column_, text, fresh](mapdb::MarkTable& table) {
                if (!table.setText(key, column, text)) {
                    return false;  // no longer stored
                }
                *fresh = table.row(key);
                return fresh->has_value();
            },
            [&model = model_, fresh] { model.relabelled(**fresh); });
    }

    MarksModel& model_;
    qint64 key_;
    MarkColumn column_;
    QString before_;
    QString after_;
    bool pushed_ = false;
};

// Counts and sums the marks a filter finds, looking its text up once: their number is what
// the sums add up to. The count is handed to counted as soon as it is known; nothing once
// stale() says the marks found are no longer those shown.
std::optional<MarkTally> tallyMarks(mapdb::MarkTable& source, const mapdb::MarkFilter& filter,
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
// the only user of the store's copy and its connection, and the number of the latest
// request, against which every answer is checked.
struct MarksModel::Counter {
    QThread thread;
    QObject context;                          // lives on the thread: requests are queued to it
    std::unique_ptr<mapdb::MarkStore> store;  // used on the thread only
    std::unique_ptr<mapdb::MarkTable> table;  // opened there by the first request
    std::atomic<quint64> generation{0};
};

// The changes sent since the last one refused: once one is refused, those after it are not
// made (the worker runs them in order, and sees this before the next one).
struct MarksModel::WriteChain {
    std::atomic<bool> broken{false};
};

MarksModel::MarksModel(mapdb::StoreThread& worker, const mapdb::MarkStore& store, QUndoStack& undo,
                       QObject* parent)
    : QAbstractTableModel(parent),
      worker_(worker),
      counter_(std::make_shared<Counter>()),
      undo_(undo),
      chain_(std::make_shared<WriteChain>()) {
    counter_->store = store.clone();
    counter_->thread.setObjectName(QStringLiteral("marks counted"));
    counter_->context.moveToThread(&counter_->thread);
    counter_->thread.start();
}

MarksModel::~MarksModel() {
    ++counter_->generation;
    // After every request queued before it; the store's copy goes on the thread it used.
    platform::runOn(&counter_->context, [counter = counter_.get()] {
        counter->table.reset();
        counter->store.reset();
    });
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

void MarksModel::refresh() {
    restart(count_);
}

void MarksModel::restart(std::optional<qint64> expected) {
    const quint64 generation = ++counter_->generation;
    beginResetModel();
    pages_.clear();
    pageAge_.clear();
    asked_.clear();  // what is on its way was read for what was shown before
    counted_ = false;
    readFailureTold_ = false;
    count_ = expected.value_or(0);
    endResetModel();
    askPage(0);
    tallyLater(generation, true);
}

void MarksModel::tallyLater(quint64 generation, bool countRows) {
    tally_.reset();
    Q_EMIT countsChanged();
    const std::shared_ptr<Counter> counter = counter_;
    const auto stale = [counter, generation] { return counter->generation != generation; };
    const auto deliver = [this](std::function<void()> take) {
        platform::postTo(this, std::move(take));
    };
    platform::postTo(&counter->context, [this, counter, stale, deliver, generation, countRows,
                                         filter = filter_, known = count_] {
        if (stale()) {
            return;  // typed over before it began
        }
        try {
            if (!counter->table) {
                counter->table = counter->store->openTable();
            }
            std::optional<MarkTally> tally =
                tallyMarks(*counter->table, filter, countRows, known, stale, [&](qint64 count) {
                    deliver([this, generation, count] { takeCount(generation, count); });
                });
            if (tally) {
                deliver([this, generation, tally = std::move(*tally)]() mutable {
                    takeTally(generation, std::move(tally));
                });
            }
        } catch (const platform::DbError& error) {
            deliver([this, generation, error] { takeFailure(generation, error); });
        }
    });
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
    for (auto it = asked_.begin(); it != asked_.end();) {
        it = it.key() >= index ? asked_.erase(it) : std::next(it);
    }
}

void MarksModel::setCount(qint64 count) {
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

void MarksModel::takeCount(quint64 generation, qint64 count) {
    if (generation != counter_->generation) {
        return;
    }
    counted_ = true;
    if (count != count_) {
        // The page at the old end may have been read short, and those after it were read
        // against a guess.
        dropPagesFrom(int(std::min(count, count_) / kPageSize));
        setCount(count);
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

void MarksModel::takeFailure(quint64 generation, const platform::DbError& failure) {
    if (generation != counter_->generation) {
        return;
    }
    counted_ = true;
    tellReadFailure(failure);
    Q_EMIT countsChanged();
}

void MarksModel::tellReadFailure(const platform::DbError& failure) const {
    // The pages on the screen and the count all fail together when the database cannot be
    // read: that is told once.
    if (!readFailureTold_) {
        readFailureTold_ = true;
        Q_EMIT readFailed(failure);
    }
}

void MarksModel::settle() {
    do {
        worker_.settle();
        // Requests run in order: once this one has, so have all before it.
        platform::runOn(&counter_->context, [] {});
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    } while (worker_.pending() > 0);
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
    askPage(index);
    return nullptr;
}

void MarksModel::askPage(int index) const {
    const qint64 start = qint64(index) * kPageSize;
    // Until counted, the first page is read whatever the guess: it may tell the count.
    if (pages_.contains(index) || asked_.contains(index) ||
        (start >= count_ && (counted_ || index > 0))) {
        return;
    }
    const int size = counted_ ? int(std::min<qint64>(kPageSize, count_ - start)) : kPageSize;
    // A page next to one already read and full follows on from its last (or first) row.
    const auto full = [this](int at) -> const std::vector<mapdb::MarkRow>* {
        const auto found = pages_.find(at);
        return found != pages_.end() && int(found->size()) == kPageSize ? &found.value() : nullptr;
    };
    mapdb::MarkOrder reversed = order_;
    reversed.descending = !reversed.descending;
    std::function<std::vector<mapdb::MarkRow>(mapdb::MarkTable&)> read;
    if (const auto* before = index > 0 ? full(index - 1) : nullptr) {
        read = [filter = filter_, order = order_, after = before->back(), size](auto& table) {
            return table.rowsAfter(filter, order, after, size);
        };
    } else if (const auto* after = full(index + 1)) {
        read = [filter = filter_, reversed, first = after->front(), size](auto& table) {
            auto rows = table.rowsAfter(filter, reversed, first, size);
            std::reverse(rows.begin(), rows.end());
            return rows;
        };
    } else if (counted_ && start > count_ / 2) {
        // Nearer the end: read it backwards from there, which the database skips to as
        // cheaply as to the first rows.
        read = [filter = filter_, reversed, from = count_ - start - size, size](auto& table) {
            auto rows = table.rows(filter, reversed, from, size);
            std::reverse(rows.begin(), rows.end());
            return rows;
        };
    } else {
        read = [filter = filter_, order = order_, start, size](auto& table) {
            return table.rows(filter, order, start, size);
        };
    }
    const quint64 ticket = ++nextTicket_;
    asked_.insert(index, ticket);
    auto rows = std::make_shared<std::vector<mapdb::MarkRow>>();
    auto* self = const_cast<MarksModel*>(this);
    worker_.useTable(
        QStringLiteral("Reading the marks"), self,
        [read = std::move(read), rows](mapdb::MarkTable& table) { *rows = read(table); },
        [self, index, ticket, rows](const std::optional<platform::DbError>& failure) {
            self->takePage(index, ticket, std::move(*rows), failure);
        });
}

void MarksModel::takePage(int index, quint64 ticket, std::vector<mapdb::MarkRow> rows,
                          const std::optional<platform::DbError>& failure) {
    if (asked_.value(index) != ticket) {
        return;  // read for what was shown before
    }
    asked_.remove(index);
    if (failure) {
        // Held empty, so that it is not asked for at every paint; read again with the table.
        tellReadFailure(*failure);
        rows.clear();
    }
    const int size = int(rows.size());
    if (int(pageAge_.size()) >= kKeptPages) {
        pages_.remove(pageAge_.front());
        pageAge_.erase(pageAge_.begin());
    }
    pageAge_.push_back(index);
    pages_.insert(index, std::move(rows));
    if (index == 0 && !counted_ && !failure) {
        if (size < kPageSize) {
            // Every mark found: nothing more to count.
            counted_ = true;
            setCount(size);
            Q_EMIT countsChanged();
        } else if (count_ < size) {
            setCount(size);
        }
    }
    const int first = index * kPageSize;
    const int last = std::min(first + size, rowCount()) - 1;
    if (last >= first) {
        Q_EMIT dataChanged(this->index(first, 0), this->index(last, mapdb::kMarkColumnCount - 1));
    }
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
    push(new EditCommand(*this, mark->key, column, before, after));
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
    asked_.clear();
    endResetModel();
}

void MarksModel::removeMarks(const std::vector<qint64>& keys) {
    if (!keys.empty()) {
        push(new DeleteCommand(*this, keys));
    }
}

void MarksModel::write(const QString& what, StackMove move,
                       std::function<bool(mapdb::MarkTable&)> work,
                       std::function<void()> confirmed) {
    ++writing_;
    auto done = std::make_shared<bool>(false);  // made and worth showing
    auto made = std::make_shared<bool>(false);
    worker_.useTable(
        what, this,
        [chain = chain_, work = std::move(work), done, made](mapdb::MarkTable& table) {
            if (chain->broken) {
                return;  // a change sent before was refused: this one is taken back too
            }
            try {
                *done = work(table);
                *made = true;
            } catch (const platform::DbError&) {
                chain->broken = true;
                throw;
            }
        },
        [this, what, move, done, made,
         confirmed = std::move(confirmed)](const std::optional<platform::DbError>& failure) {
            --writing_;
            if (failure) {
                Q_EMIT writeFailed(what, *failure);
            }
            if (!*made) {
                refused_.push_back(move);
            } else if (*done) {
                confirmed();
            }
            if (writing_ == 0 && !refused_.empty()) {
                takeBack();
            }
            while (writing_ == 0 && !toPush_.empty()) {
                undo_.push(toPush_.front().release());
                toPush_.erase(toPush_.begin());
            }
        });
}

void MarksModel::push(QUndoCommand* command) {
    if (writing_ > 0) {
        toPush_.emplace_back(command);
    } else {
        undo_.push(command);
    }
}

void MarksModel::takeBack() {
    // Every change sent after the one refused was not made either: the stack is moved back
    // over them, the last first, without sending anything.
    takingBack_ = true;
    for (auto move = refused_.rbegin(); move != refused_.rend(); ++move) {
        switch (*move) {
            case StackMove::Push:
                if (undo_.index() > 0) {
                    // Gone from the stack once undone: it was never done.
                    const_cast<QUndoCommand*>(undo_.command(undo_.index() - 1))->setObsolete(true);
                    undo_.undo();
                }
                break;
            case StackMove::Undo:
                undo_.redo();
                break;
            case StackMove::Redo:
                undo_.undo();
                break;
        }
    }
    takingBack_ = false;
    refused_.clear();
    toPush_.clear();  // given after the change refused: not made either
    chain_ = std::make_shared<WriteChain>();
}

void MarksModel::removed(const std::vector<mapdb::KeyedMarkRows>& taken) {
    // Until counted again: the marks taken were among those shown.
    restart(std::max<qint64>(0, count_ - qint64(taken.size())));
    Q_EMIT marksRemoved(keysOf(taken));
}

void MarksModel::restored(const std::vector<mapdb::KeyedMarkRows>& marks) {
    restart(count_ + qint64(marks.size()));
    Q_EMIT marksRestored(marks);
}

void MarksModel::relabelled(const mapdb::MarkRow& fresh) {
    // The row stays where it stands until the table is read again, even when its new text
    // would sort it elsewhere or no longer matches the filter.
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        for (std::size_t i = 0; i < it.value().size(); ++i) {
            if (it.value()[i].key == fresh.key) {
                it.value()[i] = fresh;
                const int row = it.key() * kPageSize + int(i);
                Q_EMIT dataChanged(index(row, 0), index(row, mapdb::kMarkColumnCount - 1));
            }
        }
    }
    Q_EMIT markRelabelled(fresh.key, fresh[MarkColumn::Item].toString(),
                          fresh[MarkColumn::Area].toString());
    // The sums change; the rows shown stay.
    tallyLater(++counter_->generation, !counted_);
}

}  // namespace editor
