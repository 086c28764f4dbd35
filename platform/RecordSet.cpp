#include "platform/RecordSet.h"

#include "platform/Convert.h"

#include <QDir>
#include <QLineEdit>

namespace platform {

namespace {

QString keyField() {
    return QString::fromLatin1(RecordSet::kKeyField);
}

}  // namespace

RecordSet::RecordSet(Connection& connection, const QString& table, QObject* parent)
    : QObject(parent), connection_(&connection), table_(table) {
    QSqlQuery columns =
        connection.exec(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    while (columns.next()) {
        fields_ << columns.value(0).toString();
    }
    if (fields_.isEmpty()) {
        throw DbError(QStringLiteral("The database \"%1\" has no table \"%2\".")
                          .arg(QDir::toNativeSeparators(connection.filePath()), table));
    }
    if (!fields_.contains(keyField(), Qt::CaseInsensitive)) {
        throw DbError(QStringLiteral("The table \"%1\" of the database \"%2\" has no key field "
                                     "\"%3\".")
                          .arg(table, QDir::toNativeSeparators(connection.filePath()), keyField()));
    }
    QSqlQuery keys = connection.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1")
                                         .arg(quoteIdentifier(keyField()), quoteIdentifier(table)));
    while (keys.next()) {
        keys_.append(keys.value(0).toLongLong());
    }
}

bool RecordSet::eof() const {
    requireOpen();
    if (adding_ || currentDeleted_) {
        return false;
    }
    return keys_.isEmpty() || position_ >= keys_.size();
}

bool RecordSet::bof() const {
    requireOpen();
    if (adding_ || currentDeleted_) {
        return false;
    }
    return keys_.isEmpty() || position_ < 0;
}

void RecordSet::moveNext() {
    finishEditing();
    if (currentDeleted_) {
        // The row that followed the deleted one already stands at its index.
        currentDeleted_ = false;
    } else if (eof()) {
        throw DbError(QStringLiteral("The record set of \"%1\" is past its last row: there is no "
                                     "next row.")
                          .arg(table_));
    } else {
        ++position_;
    }
    Q_EMIT currentChanged();
}

void RecordSet::movePrevious() {
    finishEditing();
    if (currentDeleted_) {
        currentDeleted_ = false;
    } else if (bof()) {
        throw DbError(QStringLiteral("The record set of \"%1\" is before its first row: there "
                                     "is no previous row.")
                          .arg(table_));
    }
    --position_;
    Q_EMIT currentChanged();
}

void RecordSet::moveFirst() {
    finishEditing();
    if (keys_.isEmpty()) {
        throw DbError(QStringLiteral("The record set of \"%1\" has no rows: there is no first row.")
                          .arg(table_));
    }
    currentDeleted_ = false;
    position_ = 0;
    Q_EMIT currentChanged();
}

void RecordSet::addNew() {
    finishEditing();
    adding_ = true;
    pending_.clear();
    Q_EMIT currentChanged();
}

QVariant RecordSet::value(const QString& field) const {
    const QString name = canonicalField(field);
    if (const auto it = pending_.find(name); it != pending_.end()) {
        return it->second;
    }
    if (adding_) {
        return {};
    }
    const qint64 key = currentKey();
    QSqlQuery query = connection_->exec(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
            .arg(quoteIdentifier(name), quoteIdentifier(table_), quoteIdentifier(keyField())),
        {key});
    if (!query.next()) {
        throw DbError(
            QStringLiteral("The current row of \"%1\" is no longer in the database.").arg(table_));
    }
    return query.value(0);
}

void RecordSet::setValue(const QString& field, const QVariant& value) {
    const QString name = canonicalField(field);
    if (name.compare(keyField(), Qt::CaseInsensitive) == 0) {
        throw DbError(QStringLiteral("The key field \"%1\" of \"%2\" is set by the database.")
                          .arg(name, table_));
    }
    if (!adding_) {
        currentKey();  // throws with no current row
    }
    pending_[name] = value;
    Q_EMIT currentChanged();
}

void RecordSet::update() {
    requireOpen();
    QStringList names;
    QVariantList values;
    for (const auto& [name, value] : pending_) {
        names << name;
        values << value;
    }
    if (adding_) {
        QString sql;
        if (names.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(table_));
        } else {
            QStringList quoted;
            QStringList marks;
            for (const QString& name : names) {
                quoted << quoteIdentifier(name);
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoteIdentifier(table_), quoted.join(QLatin1String(", ")),
                           marks.join(QLatin1String(", ")));
        }
        const QSqlQuery query = connection_->exec(sql, values);
        keys_.append(query.lastInsertId().toLongLong());
        position_ = int(keys_.size()) - 1;
        adding_ = false;
        currentDeleted_ = false;
    } else {
        if (names.isEmpty()) {
            return;
        }
        const qint64 key = currentKey();
        QStringList assignments;
        for (const QString& name : names) {
            assignments << quoteIdentifier(name) + QLatin1String(" = ?");
        }
        values << key;
        const QSqlQuery query = connection_->exec(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                .arg(quoteIdentifier(table_), assignments.join(QLatin1String(", ")),
                     quoteIdentifier(keyField())),
            values);
        if (query.numRowsAffected() != 1) {
            throw DbError(QStringLiteral("The current row of \"%1\" is no longer in the database.")
                              .arg(table_));
        }
    }
    pending_.clear();
    Q_EMIT currentChanged();
}

void RecordSet::deleteCurrent() {
    if (adding_) {
        throw DbError(
            QStringLiteral("The new row of \"%1\" is not stored yet and cannot be deleted.")
                .arg(table_));
    }
    const qint64 key = currentKey();
    connection_->exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                          .arg(quoteIdentifier(table_), quoteIdentifier(keyField())),
                      {key});
    keys_.removeAt(position_);
    currentDeleted_ = true;
    pending_.clear();
    Q_EMIT currentChanged();
}

void RecordSet::close() {
    requireOpen();
    connection_ = nullptr;
    keys_.clear();
    pending_.clear();
    adding_ = false;
    currentDeleted_ = false;
    position_ = 0;
    Q_EMIT currentChanged();
}

qint64 RecordSet::currentKey() const {
    requireOpen();
    if (!hasCurrent()) {
        throw DbError(QStringLiteral("The record set of \"%1\" has no current row.").arg(table_));
    }
    return keys_.at(position_);
}

void RecordSet::requireOpen() const {
    if (connection_ == nullptr) {
        throw DbError(QStringLiteral("The record set of \"%1\" is closed.").arg(table_));
    }
}

QString RecordSet::canonicalField(const QString& field) const {
    requireOpen();
    for (const QString& name : fields_) {
        if (name.compare(field, Qt::CaseInsensitive) == 0) {
            return name;
        }
    }
    throw DbError(QStringLiteral("The table \"%1\" has no field \"%2\".").arg(table_, field));
}

bool RecordSet::hasCurrent() const {
    return !adding_ && !currentDeleted_ && position_ >= 0 && position_ < keys_.size();
}

void RecordSet::finishEditing() {
    requireOpen();
    if (adding_ && pending_.empty()) {
        // A new row with nothing set is dropped, not stored.
        adding_ = false;
        return;
    }
    if (adding_ || !pending_.empty()) {
        update();
    }
}

BoundField::BoundField(QLineEdit* box, RecordSet* set, QString field)
    : QObject(box), box_(box), set_(set), field_(std::move(field)) {
    if (!set_->fields().contains(field_, Qt::CaseInsensitive)) {
        throw DbError(
            QStringLiteral("The table \"%1\" has no field \"%2\".").arg(set_->table(), field_));
    }
    connect(set_, &RecordSet::currentChanged, this, &BoundField::refresh);
    connect(set_, &QObject::destroyed, this, [this] {
        set_ = nullptr;
        refresh();
    });
    refresh();
}

void BoundField::refresh() {
    QString text;
    if (set_ != nullptr && set_->isOpen() && !set_->eof() && !set_->bof()) {
        try {
            const QVariant value = set_->value(field_);
            // Numbers of this program are single precision: show one as the single it is.
            if (value.typeId() == QMetaType::Double &&
                double(float(value.toDouble())) == value.toDouble()) {
                text = singleToText(float(value.toDouble()));
            } else {
                text = value.toString();
            }
        } catch (const DbError&) {
            // No row to show (the current row was deleted): an empty box.
        }
    }
    box_->setText(text);
}

}  // namespace platform
