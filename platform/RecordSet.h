#pragma once

#include "platform/Database.h"

#include <QObject>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// A keyset cursor: the ordered keys of some rows, read once when the set is opened, and one
// current row. The current row's fields are read once per move, by a statement of the
// caller's that takes the key as its one bound value; the set keeps its connection alive for
// as long as it lives. Rows added after the opening are not in the set.
class RecordSet : public QObject {
    Q_OBJECT

  public:
    // keysSql lists the keys in order (its first column); rowSql reads one row by key.
    RecordSet(std::shared_ptr<Connection> connection, const QString& keysSql,
              const QVariantList& keyValues, QString rowSql, QObject* parent = nullptr);

    // Before the first row / past the last one; both for an empty set.
    bool eof() const;
    bool bof() const;
    int recordCount() const { return int(keys_.size()); }
    bool hasCurrent() const;

    // One row on or back: from the last row MoveNext reaches EOF, from the first MovePrevious
    // reaches BOF. Moving on from EOF, or back from BOF, throws DbError and moves nothing.
    void moveNext();
    void movePrevious();
    void moveFirst();  // throws DbError on an empty set
    // Stands on the row at this index of keys(): -1 is BOF, keys().size() is EOF (clamped to
    // those).
    void moveTo(int position);
    // The keys of the rows, in the set's order.
    const QVector<qint64>& keys() const { return keys_; }

    qint64 currentKey() const;  // throws DbError with no current row
    // Whether the current row was still in the database when it was read.
    bool rowFound() const { return hasCurrent() && found_; }
    // A field of the current row, as read at the last move. Throws DbError with no current
    // row, for a row no longer in the database, or for a field the row does not have.
    QVariant value(const QString& field) const;

    // The current row was deleted: its key leaves the set, and the next MoveNext reaches the
    // row that followed it (MovePrevious the one before it).
    void forgetCurrent();
    // Reads the current row again, after it was changed.
    void reread();
    // A row as a statement of the caller's just read it, beside a change it made: its key,
    // whether it is still in the database, and its fields (those rowSql gives).
    struct Row {
        qint64 key = 0;
        bool found = false;
        QSqlRecord fields;
    };
    // The next read of a row, when it is of this row, takes it as given instead of reading it
    // (a reread after a change, a move onto the row that followed a deleted one); any other
    // read lets it go.
    void readAhead(Row row) { ahead_ = std::move(row); }
    // A row joined the set at this index of keys() (added by someone else since the opening),
    // or one left it (deleted elsewhere): the set stands where it stood, on the same row, before
    // the first or past the last. The current row leaving is forgetCurrent().
    void insertKey(int index, qint64 key);
    void removeKey(int index);

    Connection& connection() { return *connection_; }

    // Makes a fresh connection to the same database, for a set whose connection can be lost (a
    // server restarted): throws DbError when it cannot.
    using Reconnect = std::function<std::shared_ptr<Connection>()>;
    void setReconnect(Reconnect reconnect) { reconnect_ = std::move(reconnect); }
    // Runs work with the set's connection. When it fails because the connection no longer
    // reaches the database, the set takes a fresh one (with a Reconnect given) and runs work
    // once more; any other failure is thrown as it is.
    template <typename Work>
    auto withConnection(Work&& work) -> decltype(work(std::declval<Connection&>())) {
        try {
            return work(*connection_);
        } catch (const DbError&) {
            if (!reconnect_ || connection_->alive()) {
                throw;
            }
        }
        connection_ = reconnect_();
        return work(*connection_);
    }

  Q_SIGNALS:
    // The current row moved, or its values were read again.
    void currentChanged();

  private:
    // Reads the row at position and stands there. On failure throws, and the set stays where it
    // was, its row as it was read before.
    void readAt(int position);
    [[noreturn]] void noRow(const QString& why) const;

    std::shared_ptr<Connection> connection_;
    Reconnect reconnect_;
    QString rowSql_;
    QVector<qint64> keys_;
    int position_ = 0;             // index into keys_; -1 is BOF, keys_.size() is EOF
    bool currentDeleted_ = false;  // the current row was deleted and no move has happened since
    QSqlRecord row_;
    bool found_ = false;
    std::optional<Row> ahead_;
};

}  // namespace platform
