#include "platform/Database.h"

#include <QSqlDriver>

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

// Values as they are bound. A float is widened to double (exact, and read back as the same
// float); the driver would otherwise bind it as text. A null QString is bound as an empty text,
// not as NULL: an empty box is stored as the empty text it holds.
QVariant bindable(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Float:
            return QVariant(double(value.toFloat()));
        case QMetaType::QString: {
            const QString text = value.toString();
            return text.isNull() ? QVariant(QString::fromUtf8("", 0)) : value;
        }
        default:
            return value;
    }
}

QString nextConnectionName() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("tessmar-db-%1").arg(counter.fetch_add(1) + 1);
}

}  // namespace

QString errorText(const QSqlError& error) {
    const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

Connection::Connection(Settings settings)
    : settings_(std::move(settings)), name_(nextConnectionName()) {
    db_ = QSqlDatabase::addDatabase(settings_.driver, name_);
    if (!db_.isValid()) {
        const Reason reason(QStringLiteral("the database driver %1 is not installed (%2)")
                                .arg(settings_.driver, errorText(db_.lastError())),
                            Remedy::ReportIt);
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        fail(QStringLiteral("cannot be opened"), reason);
    }
    db_.setDatabaseName(settings_.databaseName);
    db_.setConnectOptions(settings_.connectOptions);
    if (!settings_.hostName.isEmpty()) {
        db_.setHostName(settings_.hostName);
    }
    if (settings_.port > 0) {
        db_.setPort(settings_.port);
    }
    if (!settings_.userName.isEmpty()) {
        db_.setUserName(settings_.userName);
    }
    if (!db_.open()) {
        const Reason reason = reasonFor(db_.lastError());
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        fail(QStringLiteral("cannot be opened"), reason);
    }
}

Connection::~Connection() {
    kept_.clear();  // before the connection closes
    if (db_.isOpen()) {
        rollback();
        db_.close();
    }
    // The handle must be gone before the connection's name is removed.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

Reason Connection::reasonFor(const QSqlError& error) const {
    return settings_.reason ? settings_.reason(error) : Reason(errorText(error));
}

void Connection::fail(const QString& failing, const Reason& reason) const {
    throw DbError(QStringLiteral("The database %1").arg(settings_.label),
                  QStringLiteral("%1: %2").arg(failing, reason.words), reason.cause);
}

QSqlQuery Connection::exec(const QString& sql, const QVariantList& values, const QString& failing) {
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    if (values.isEmpty()) {
        // Nothing to bind: run it as it is. Qt's PostgreSQL driver prepares with the PREPARE
        // statement, which takes no transaction control or schema statement.
        if (!query.exec(sql)) {
            fail(failing, reasonFor(query.lastError()));
        }
        return query;
    }
    if (!query.prepare(sql)) {
        fail(failing, reasonFor(query.lastError()));
    }
    for (const QVariant& value : values) {
        query.addBindValue(bindable(value));
    }
    if (!query.exec()) {
        fail(failing, reasonFor(query.lastError()));
    }
    return query;
}

Connection::KeptQuery::~KeptQuery() {
    // PostgreSQL's client library reads on past a result only once all of it has been taken:
    // rows or the end of a result left unread would hold back what the server says after them
    // (its announcements of changes too) until the connection's next statement. They are
    // taken here, as the next statement would take them anyway.
    if (query_->isActive() && query_->isSelect() &&
        query_->driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        while (query_->next()) {
        }
    }
    query_->finish();
    *inUse_ = false;
}

Connection::KeptQuery Connection::run(const QString& sql, const QVariantList& values,
                                      const QString& failing) {
    auto kept = std::find_if(kept_.begin(), kept_.end(),
                             [&](const Kept& entry) { return !entry.inUse && entry.sql == sql; });
    if (kept == kept_.end()) {
        QSqlQuery query(db_);
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            fail(failing, reasonFor(query.lastError()));
        }
        // The one run longest ago goes, unless it is in use.
        const auto unused = std::find_if(kept_.begin(), kept_.end(),
                                         [](const Kept& entry) { return !entry.inUse; });
        if (kept_.size() >= kKeptStatements && unused != kept_.end()) {
            kept_.erase(unused);
        }
        kept = kept_.insert(kept_.end(), Kept{sql, std::move(query), false});
    } else {
        kept_.splice(kept_.end(), kept_, kept);
    }
    QSqlQuery& query = kept->query;
    for (int i = 0; i < int(values.size()); ++i) {
        query.bindValue(i, bindable(values.at(i)));
    }
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        fail(failing, reasonFor(error));
    }
    kept->inUse = true;
    return KeptQuery(&query, &kept->inUse);
}

bool Connection::next(QSqlQuery& query, const QString& failing) const {
    if (query.next()) {
        return true;
    }
    // A successful exec clears the error, so one set now came from this step.
    if (query.lastError().isValid()) {
        fail(failing, reasonFor(query.lastError()));
    }
    return false;
}

bool Connection::alive() {
    QSqlQuery query(db_);
    return query.exec(QStringLiteral("SELECT 1"));
}

void Connection::begin(const QString& statement, const QString& failing) {
    exec(statement, {}, failing);
    inTransaction_ = true;
}

void Connection::commit(const QString& failing) {
    exec(QStringLiteral("COMMIT"), {}, failing);
    inTransaction_ = false;
}

void Connection::rollback() {
    if (!inTransaction_) {
        return;
    }
    inTransaction_ = false;
    QSqlQuery query(db_);
    query.exec(QStringLiteral("ROLLBACK"));
}

Transaction::Transaction(Connection& connection, const QString& beginStatement,
                         const QString& failing)
    : connection_(connection), failing_(failing) {
    connection_.begin(beginStatement, failing_);
}

Transaction::~Transaction() {
    if (!done_) {
        connection_.rollback();
    }
}

void Transaction::commit() {
    connection_.commit(failing_);
    done_ = true;
}

}  // namespace platform
