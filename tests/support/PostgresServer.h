#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

namespace platform {
class Connection;
}

// A PostgreSQL server of one test program's own: a new cluster made with initdb in a temporary
// folder, listening on a Unix socket in that folder only (no TCP), run as the unprivileged user
// nobody when the test runs as root. It is stopped when the object goes, and also when the test
// program dies (the server gets a signal at its parent's death).
class PostgresServer {
  public:
    static constexpr const char* kUser = "tessmar";  // the cluster's superuser

    // durable: write to disk as a real server does (for benchmarks); tests run without fsync.
    explicit PostgresServer(bool durable = false);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool running() const { return problem_.isEmpty() && server_.state() == QProcess::Running; }
    // What went wrong, with the end of the server's log; empty while all is well.
    const QString& problem() const { return problem_; }
    QString socketFolder() const { return dir_.path(); }

    // Fast shutdown (every connection ends); waits until the server has stopped.
    bool stop();
    // An immediate shutdown (pg_ctl stop -m immediate: every process ends at once, nothing is
    // written out; the next start recovers from the write-ahead log), as a crash would.
    bool stopImmediately();
    // Stops (SIGSTOP) or goes on with (SIGCONT) the server and every process of it, as a
    // server that hangs does: connections stay open and nothing answers.
    bool freeze(bool frozen);
    // Starts it again on the same folder; waits until it takes connections.
    bool start();

    // A new empty database; gives its name.
    QString createDatabase();
    // The address of one of its databases as the program takes it, for its superuser or
    // another user.
    QString address(const QString& database, const QString& user = QLatin1String(kUser)) const;
    // A plain connection to one of its databases as its superuser, for a test to look at or
    // change it behind the program's back. Throws platform::DbError.
    std::unique_ptr<platform::Connection> connect(const QString& database) const;
    // Every row a query returns, through a connection of its own (so only committed rows are
    // seen). Fails the running test on a database error.
    QList<QVariantList> rows(const QString& database, const QString& sql,
                             const QVariantList& values = {}) const;

  private:
    bool run(const QString& program, const QStringList& arguments, QString* output);
    QStringList asServerUser(const QString& program, const QStringList& arguments,
                             bool dieWithParent) const;
    QString logTail() const;

    bool durable_;
    QString binDir_;
    QTemporaryDir dir_;
    QProcess server_;
    QString problem_;
    int databases_ = 0;
};
