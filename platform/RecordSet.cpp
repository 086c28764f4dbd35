/*
 * Steps through an ordered list of keys taken once from the database and holds the fields of one
 * row at a time. Moves and rereads go through readAt, which fetches the row first, changes the
 * cursor only afterwards and then emits currentChanged. The position runs from -1 (before the
 * first) to the number of keys (past the last). A deletion leaves the position at the index its
 * follower has taken, and until the next move the set is neither on a row nor at an end.
 */
#include "platform/RecordSet.h"

#include "platform/Convert.h"

#include <QSqlField>

#include <algorithm>
#include <utility>

namespace platform {

RecordSet::RecordSet(std::shared_ptr<Connection> connection, const QString& keysSql,
                     const QVariantList& keyValues, QString rowSql, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), rowSql_(std::move(rowSql)) {
    const QString failing = QStringLiteral("cannot be read");
    QSqlQuery keys = connection_->exec(keysSql, keyValues, failing);
    while (connection_->next(keys, failing)) {
        keys_.append(keys.value(0).toLongLong());
    }
    // On an empty set index 0 is already past the last key, so nothing is read and eof() and bof()
    // both hold.
    readAt(position_);
}

bool RecordSet::eof() const {
    return !currentDeleted_ && (keys_.isEmpty() || position_ >= keys_.size());
}

bool RecordSet::bof() const {
    return !currentDeleted_ && (keys_.isEmpty() || position_ < 0);
}

bool RecordSet::hasCurrent() const {
    return !currentDeleted_ && position_ >= 0 && position_ < keys_.size();
}

void RecordSet::noRow(const QString& why) const {
    throw DbError(QStringLiteral("The database %1").arg(connection_->label()),
                  QStringLiteral("has %1").arg(why),
                  QStringLiteral("Step to a stored mark first, with Next or Previous."));
}

// With keys 10, 20, 30 and the set on 20, forgetCurrent leaves 10, 30 and position 1: moving on
// reads index 1 (30), moving back reads index 0 (10).
void RecordSet::moveNext() {
    if (currentDeleted_) {
        // The row that followed the deleted one already stands at its index.
        readAt(position_);
        return;
    }
    if (eof()) {
        noRow(QStringLiteral("no row after the last one"));
    }
    readAt(position_ + 1);
}

void RecordSet::movePrevious() {
    if (!currentDeleted_ && bof()) {
        noRow(QStringLiteral("no row before the first one"));
    }
    readAt(position_ - 1);
}

void RecordSet::moveFirst() {
    if (keys_.isEmpty()) {
        noRow(QStringLiteral("no rows"));
    }
    readAt(0);
}

void RecordSet::moveTo(int position) {
    readAt(std::clamp(position, -1, int(keys_.size())));
}

qint64 RecordSet::currentKey() const {
    if (!hasCurrent()) {
        noRow(QStringLiteral("no current row"));
    }
    return keys_.at(position_);
}

QVariant RecordSet::value(const QString& field) const {
    if (!hasCurrent()) {
        noRow(QStringLiteral("no current row"));
    }
    if (!found_) {
        noRow(QStringLiteral("no longer the row that was current"));
    }
    const int index = row_.indexOf(field);
    if (index < 0) {
        noRow(QStringLiteral("no field \"%1\" in the current row").arg(field));
    }
    return row_.value(index);
}

void RecordSet::forgetCurrent() {
    if (!hasCurrent()) {
        return;
    }
    keys_.removeAt(position_);
    currentDeleted_ = true;
    found_ = false;
    row_.clearValues();
    Q_EMIT currentChanged();
}

void RecordSet::reread() {
    readAt(position_);
}

// Standing at index 2, a key joining at 1 or 2 moves the position to 3; before the first row (-1)
// nothing moves it.
void RecordSet::insertKey(int index, qint64 key) {
    index = std::clamp(index, 0, int(keys_.size()));
    // A row that joins just before the one the set stands on (or past the last) moves it one
    // on; after a deletion the set stands before the row that followed, and a row joining
    // there is the next one reached.
    if (index < position_ || (index == position_ && !currentDeleted_)) {
        ++position_;
    }
    keys_.insert(index, key);
}

void RecordSet::removeKey(int index) {
    if (index < 0 || index >= keys_.size()) {
        return;
    }
    // After a deletion this index holds the follower, so hasCurrent() is false and its key is
    // simply dropped.
    if (index == position_ && hasCurrent()) {
        forgetCurrent();
        return;
    }
    if (index < position_) {
        --position_;
    }
    keys_.removeAt(index);
}

void RecordSet::readAt(int position) {
    QSqlRecord row;
    bool found = false;
    // Taken out whichever row is asked for, so a row given to readAhead serves one read at most
    // and cannot turn up later with old values.
    const std::optional<Row> ahead = std::exchange(ahead_, std::nullopt);
    if (position >= 0 && position < keys_.size() && ahead && ahead->key == keys_.at(position)) {
        found = ahead->found;
        row = ahead->fields;
    } else if (position >= 0 && position < keys_.size()) {
        const qint64 key = keys_.at(position);
        // The work may run a second time on a fresh connection, so it fills only locals; an
        // exception leaves position, flags and fields as they were.
        withConnection([&](Connection& connection) {
            const QString failing = QStringLiteral("cannot be read");
            // Kept prepared: over a network each move costs one round trip, not three.
            const auto query = connection.run(rowSql_, {key}, failing);
            found = connection.next(*query, failing);
            if (found) {
                row = query->record();
            }
        });
    }
    if (!found) {
        row = row_;  // the fields stay known, without values
        row.clearValues();
    }
    position_ = position;
    currentDeleted_ = false;
    row_ = row;
    found_ = found;
    Q_EMIT currentChanged();
}

}  // namespace platform
