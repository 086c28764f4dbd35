#include "editor/MarksModel.h"

#include "editor/MarkSource.h"
#include "mapdb/Mark.h"
#include "platform/Convert.h"
#include "platform/Database.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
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

}  // namespace

MarksModel::MarksModel(MarkSource& source, QUndoStack& undo, QObject* parent)
    : QAbstractTableModel(parent), source_(source), undo_(undo) {}

MarksModel::~MarksModel() = default;

void MarksModel::setFilter(const mapdb::MarkFilter& filter) {
    filter_ = filter;
    reload();
}

void MarksModel::reload() {
    beginResetModel();
    pages_.clear();
    pageAge_.clear();
    try {
        count_ = source_.count(filter_);
    } catch (const platform::DbError& error) {
        count_ = 0;
        Q_EMIT readFailed(error.text());
    }
    endResetModel();
    Q_EMIT countsChanged();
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
    try {
        if (start > count_ / 2) {
            // Nearer the end: read it backwards from there, which the database skips to as
            // cheaply as to the first rows.
            mapdb::MarkOrder reversed = order_;
            reversed.descending = !reversed.descending;
            rows = source_.rows(filter_, reversed, count_ - start - size, size);
            std::reverse(rows.begin(), rows.end());
        } else {
            rows = source_.rows(filter_, order_, start, size);
        }
    } catch (const platform::DbError& error) {
        Q_EMIT readFailed(error.text());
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
    reload();
}

void MarksModel::removeMarks(const std::vector<qint64>& keys) {
    std::vector<mapdb::KeyedMarkRows> taken = takeOut(keys);
    if (!taken.empty()) {
        undo_.push(new DeleteCommand(*this, std::move(taken)));
    }
}

std::vector<mapdb::KeyedMarkRows> MarksModel::takeOut(const std::vector<qint64>& keys) {
    std::vector<mapdb::KeyedMarkRows> taken = source_.remove(keys);
    reload();
    Q_EMIT marksRemoved(keysOf(taken));
    return taken;
}

void MarksModel::putBack(const std::vector<mapdb::KeyedMarkRows>& marks) {
    source_.restore(marks);
    reload();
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
    Q_EMIT countsChanged();
}

}  // namespace editor
