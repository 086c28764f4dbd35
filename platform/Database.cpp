#include "platform/Database.h"

#include <QDir>
#include <QSqlError>

#include <atomic>

namespace platform {

namespace {

// The database's own message for an error, else the driver's.
QString errorText(const QSqlError& error) {
    return error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
}

// SQLite's primary result code of an error (the driver may report an extended code).
int primaryCode(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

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

QString dataSourceOf(const QString& connectionString) {
    const QStringList parts = connectionString.split(QLatin1Char(';'));
    for (const QString& part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        if (part.left(equals).trimmed().compare(QLatin1String("Data Source"),
                                                Qt::CaseInsensitive) != 0) {
            continue;
        }
        qsizetype start = equals + 1;
        while (start < part.size() && part.at(start) == QLatin1Char(' ')) {
            ++start;
        }
        return part.mid(start);
    }
    return {};
}

QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

Connection::Connection() : name_(nextConnectionName()) {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
}

Connection::~Connection() {
    if (db_.isOpen()) {
        if (inTransaction_) {
            QSqlQuery query(db_);
            query.exec(QStringLiteral("ROLLBACK"));
        }
        db_.close();
    }
    // The handle must be gone before the connection's name is removed.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void Connection::open(const QString& connectionString, const DataSourceResolver& resolve) {
    const QString source = dataSourceOf(connectionString);
    if (source.isEmpty()) {
        throw DbError(QStringLiteral("The connection string \"%1\" names no data source.")
                          .arg(connectionString));
    }
    openFile(resolve(source));
}

void Connection::openFile(const QString& path) {
    if (db_.isOpen()) {
        if (inTransaction_) {
            rollback();
        }
        db_.close();
    }
    path_ = path;
    inTransaction_ = false;
    if (!db_.isValid()) {
        fail(QStringLiteral("cannot be opened"), errorText(db_.lastError()));
    }
    db_.setDatabaseName(path);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db_.open()) {
        const QString text = errorText(db_.lastError());
        db_.close();
        fail(QStringLiteral("cannot be opened"), text);
    }
    // The file is only read when the first statement runs. Reading the schema cookie checks
    // that it is a database before anything is written to it; the switch to WAL below is the
    // first write.
    QString problem;
    {
        QSqlQuery query(db_);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("PRAGMA schema_version"))) {
            problem =
                QStringLiteral("cannot be read as a database: ") + errorText(query.lastError());
        } else if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) {
            problem = QStringLiteral("cannot be written: ") + errorText(query.lastError());
        } else {
            const QString journal = query.next() ? query.value(0).toString() : QString();
            if (journal.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
                problem = QStringLiteral(
                              "cannot use a write-ahead log: the journal mode stays "
                              "\"%1\"")
                              .arg(journal);
            }
        }
    }
    if (!problem.isEmpty()) {
        db_.close();
        throw DbError(QStringLiteral("The database file \"%1\" %2")
                          .arg(QDir::toNativeSeparators(path_), problem));
    }
}

QSqlQuery Connection::exec(const QString& sql, const QVariantList& values) {
    if (!db_.isOpen()) {
        fail(QStringLiteral("is not open"), QStringLiteral("no statement can run"));
    }
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        fail(QStringLiteral("cannot prepare \"%1\"").arg(sql), errorText(query.lastError()));
    }
    for (const QVariant& value : values) {
        query.addBindValue(bindable(value));
    }
    if (!query.exec()) {
        fail(QStringLiteral("cannot run \"%1\"").arg(sql), errorText(query.lastError()));
    }
    return query;
}

void Connection::requireWritable() {
    if (!db_.isOpen()) {
        fail(QStringLiteral("is not open"), QStringLiteral("no statement can run"));
    }
    // Another program writing a mark holds the write lock, possibly for as long as a drag
    // lasts: do not wait for it. Its holding the lock shows the file can be written.
    exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    QString problem;
    {
        QSqlQuery query(db_);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            const int code = primaryCode(query.lastError());
            if (code != kSqliteBusy && code != kSqliteLocked) {
                problem = errorText(query.lastError());
            }
        } else {
            // Rewriting the user version with its own value dirties the first page without
            // changing anything; the rollback drops it before it reaches the file.
            QSqlQuery version(db_);
            version.setForwardOnly(true);
            version.exec(QStringLiteral("PRAGMA user_version"));
            const int current = version.next() ? version.value(0).toInt() : 0;
            version.finish();
            if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(current))) {
                problem = errorText(query.lastError());
            }
            query.exec(QStringLiteral("ROLLBACK"));
        }
    }
    exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs));
    if (!problem.isEmpty()) {
        fail(QStringLiteral("cannot be written"), problem);
    }
}

void Connection::beginTransaction() {
    // IMMEDIATE takes the write lock now (waiting for another writer up to the busy timeout),
    // so no later statement of the transaction can fail for want of it.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    inTransaction_ = true;
}

void Connection::commit() {
    exec(QStringLiteral("COMMIT"));
    inTransaction_ = false;
}

void Connection::rollback() {
    inTransaction_ = false;
    exec(QStringLiteral("ROLLBACK"));
}

void Connection::fail(const QString& what, const QString& dbText) const {
    throw DbError(QStringLiteral("The database file \"%1\" %2: %3")
                      .arg(QDir::toNativeSeparators(path_), what, dbText));
}

}  // namespace platform
