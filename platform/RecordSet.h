#pragma once

#include "platform/Database.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <map>

class QLineEdit;

namespace platform {

// A keyset cursor over one table: the keys of its rows in the order they were appended (the
// order of the integer key column "id"), with one current row. Fields are read and written by
// name through bound statements.
class RecordSet : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kKeyField = "id";

    // Every row of table, the first row current (EOF and BOF both true for an empty table).
    RecordSet(Connection& connection, const QString& table, QObject* parent = nullptr);

    bool eof() const;
    bool bof() const;
    int recordCount() const { return int(keys_.size()); }

    // One row on or back; from the last row MoveNext reaches EOF, from the first MovePrevious
    // reaches BOF. Moving on from EOF, or back from BOF, throws DbError.
    void moveNext();
    void movePrevious();
    void moveFirst();  // throws DbError on an empty set

    // Starts a new row: setValue() fills its fields and update() appends it at the end of the
    // table, where it becomes current. Moving on first writes a new or changed row.
    void addNew();
    // A field of the current row (or of the new row being filled). Throws DbError for an
    // unknown field or when there is no current row.
    QVariant value(const QString& field) const;
    // Sets a field of the current row (written at update()) or of the new row.
    void setValue(const QString& field, const QVariant& value);
    void update();
    // Deletes the current row at once; the next MoveNext reaches the row that followed it.
    void deleteCurrent();
    void close();
    bool isOpen() const { return connection_ != nullptr; }

    qint64 currentKey() const;  // throws DbError with no current row
    const QString& table() const { return table_; }
    const QStringList& fields() const { return fields_; }  // the table's columns

Q_SIGNALS:
    // The current row moved, or its values changed.
    void currentChanged();

private:
    void requireOpen() const;
    // The column's own name for field (names match in any letter case); DbError if unknown.
    QString canonicalField(const QString& field) const;
    bool hasCurrent() const;
    // Before a move: a new or changed row is written first, a new row with nothing set dropped.
    void finishEditing();

    Connection* connection_;
    QString table_;
    QStringList fields_;
    QVector<qint64> keys_;
    int position_ = 0;             // index into keys_; -1 is BOF, keys_.size() is EOF
    bool currentDeleted_ = false;  // the current row was deleted and no move has happened since
    bool adding_ = false;
    std::map<QString, QVariant> pending_;  // values set but not yet written by update()
};

// A text box that shows one field of a record set's current row as text and follows the set
// as it moves and as its row changes; empty with no current row. Child of the box. Throws
// DbError for a field the set does not have.
class BoundField : public QObject {
    Q_OBJECT

public:
    BoundField(QLineEdit* box, RecordSet* set, QString field);
    void refresh();

private:
    QLineEdit* box_;
    RecordSet* set_;
    QString field_;
};

}  // namespace platform
