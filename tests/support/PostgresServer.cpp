/*
 * Runs a private PostgreSQL cluster for a test program. Construction finds the server programs,
 * prepares a temporary folder, runs initdb there and calls start(), which launches postgres and
 * polls until it takes connections. The programs run through setpriv, which sets the user and the
 * signal sent at the parent's death. A step that fails leaves its reason in problem_, which
 * running() consults, so a test checks that before it connects. Clients reach the server through
 * the socket in the folder, and the data there survives a stop and a new start.
 */
#include "PostgresServer.h"

#include "DbRows.h"

#include "platform/Database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlRecord>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QVersionNumber>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Limits the wait for a helper program, for the server to become ready and for it to shut down.
constexpr int kStartTimeoutMs = 60000;

// The newest server's programs that Debian installed (/usr/lib/postgresql/<version>/bin).
QString serverBinDir() {
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString& name : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        const QVersionNumber version = QVersionNumber::fromString(name);
        // Versions compare as numbers, so 16 beats 9.6, which a text comparison would reverse. A
        // folder whose name is no number gives a null version, which is not greater than the null
        // bestVersion, so it is passed over.
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/postgres")) && version > bestVersion) {
            best = bin;
            bestVersion = version;
        }
    }
    return best;
}

}  // namespace

PostgresServer::PostgresServer(bool durable)
    : durable_(durable),
      binDir_(serverBinDir()),
      dir_(QDir::tempPath() + QStringLiteral("/tessmar-pg-XXXXXX")) {
    if (binDir_.isEmpty()) {
        problem_ = QStringLiteral(
            "no PostgreSQL server in /usr/lib/postgresql (Debian's package "
            "postgresql; scripts/setup.sh installs it)");
        return;
    }
    if (!dir_.isValid()) {
        problem_ = QStringLiteral("no temporary folder: %1").arg(dir_.errorString());
        return;
    }
    // PostgreSQL refuses to run as root, and the temporary folder is open to its owner alone, so
    // nobody must own it before initdb writes there.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || ::chown(QFile::encodeName(dir_.path()).constData(), nobody->pw_uid,
                                         nobody->pw_gid) != 0) {
            problem_ =
                QStringLiteral("the folder %1 cannot be given to the user nobody").arg(dir_.path());
            return;
        }
    }
    QString output;
    // The C locale makes text sort by bytes whatever the machine's own locale is, so query results
    // keep the same order everywhere.
    if (!run(binDir_ + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-U"),
              QLatin1String(kUser), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync"),
              QStringLiteral("--no-instructions")},
             &output)) {
        problem_ = QStringLiteral("initdb failed: %1").arg(output);
        return;
    }
    start();
}

PostgresServer::~PostgresServer() {
    // The server must end before the members go: server_ is destroyed first, then dir_ removes the
    // folder the server writes to.
    if (server_.state() != QProcess::NotRunning) {
        stop();
    }
}

// Gives setpriv's arguments: its options first, then the program and its own arguments. setpriv
// replaces itself with the program, so the process id QProcess holds is that of postgres, which
// stop() and freeze() signal.
QStringList PostgresServer::asServerUser(const QString& program, const QStringList& arguments,
                                         bool dieWithParent) const {
    QStringList command;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        command << QStringLiteral("--reuid=%1").arg(nobody->pw_uid)
                << QStringLiteral("--regid=%1").arg(nobody->pw_gid)
                << QStringLiteral("--clear-groups");
    }
    if (dieWithParent) {
        command << QStringLiteral("--pdeathsig=INT");  // a fast shutdown
    }
    return command << program << arguments;
}

// True only for a normal exit with code 0 within the time limit. The output replaces what the
// caller's string held, with errors mixed in, and gets a note when the program had to be killed or
// could not be started.
bool PostgresServer::run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("setpriv"), asServerUser(program, arguments, true));
    const bool finished = process.waitForFinished(kStartTimeoutMs);
    *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (!finished) {
        process.kill();
        process.waitForFinished();
        *output += QStringLiteral(" (did not finish)");
    }
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PostgresServer::start() {
    if (binDir_.isEmpty() || !dir_.isValid()) {
        return false;
    }
    // The socket goes into the temporary folder and the empty listen_addresses turns TCP off, so
    // servers of several test programs run side by side without a port clash.
    QStringList settings = {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")),
                            QStringLiteral("-k"), dir_.path(),
                            QStringLiteral("-c"), QStringLiteral("listen_addresses=")};
    // With these settings a commit returns before its log record is on disk, so stopImmediately()
    // can lose the latest commits. A durable server keeps PostgreSQL's defaults.
    if (!durable_) {
        for (const char* setting :
             {"fsync=off", "synchronous_commit=off", "full_page_writes=off"}) {
            settings << QStringLiteral("-c") << QLatin1String(setting);
        }
    }
    server_.setWorkingDirectory(dir_.path());
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the log of earlier runs when the server is started again.
    server_.setStandardOutputFile(dir_.filePath(QStringLiteral("server.log")), QIODevice::Append);
    server_.start(QStringLiteral("setpriv"),
                  asServerUser(binDir_ + QStringLiteral("/postgres"), settings, true));
    if (!server_.waitForStarted()) {
        problem_ = QStringLiteral("the server did not start: %1").arg(server_.errorString());
        return false;
    }
    // The server writes "ready" into its pid file once it takes connections.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kStartTimeoutMs) {
        QFile pid(dir_.filePath(QStringLiteral("data/postmaster.pid")));
        // The status is the eighth line, padded with spaces, hence the trimming. While the file is
        // still short, value(7) gives an empty string and the loop goes on.
        if (pid.open(QIODevice::ReadOnly) &&
            QString::fromLatin1(pid.readAll()).split(QLatin1Char('\n')).value(7).trimmed() ==
                QLatin1String("ready")) {
            // Clearing an earlier failure lets running() report true again after a successful
            // restart.
            problem_.clear();
            return true;
        }
        // Serves as the pause between polls, and ends the loop early when the server exits during
        // it.
        if (server_.waitForFinished(50)) {
            break;
        }
    }
    problem_ = QStringLiteral("the server did not come up: %1").arg(logTail());
    return false;
}

bool PostgresServer::stop() {
    // A server that is already down counts as stopped. False means that it outlasted the time
    // limit and was killed.
    if (server_.state() == QProcess::NotRunning) {
        return true;
    }
    ::kill(pid_t(server_.processId()), SIGINT);  // a fast shutdown
    if (!server_.waitForFinished(kStartTimeoutMs)) {
        server_.kill();
        server_.waitForFinished();
        return false;
    }
    return true;
}

bool PostgresServer::stopImmediately() {
    if (server_.state() == QProcess::NotRunning) {
        return true;
    }
    QString output;
    const bool stopped =
        run(binDir_ + QStringLiteral("/pg_ctl"),
            {QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate"),
             QStringLiteral("-w"), QStringLiteral("-D"), dir_.filePath(QStringLiteral("data"))},
            &output);
    if (!stopped) {
        problem_ = QStringLiteral("pg_ctl stop -m immediate failed: %1").arg(output);
    }
    // pg_ctl ends the server from outside, so QProcess must still notice the exit before state()
    // is right for a new start(). The wait comes first in the condition and so happens even when
    // pg_ctl failed.
    return server_.waitForFinished(kStartTimeoutMs) && stopped;
}

bool PostgresServer::freeze(bool frozen) {
    if (server_.state() == QProcess::NotRunning) {
        return false;
    }
    const pid_t postmaster = pid_t(server_.processId());
    const int signal = frozen ? SIGSTOP : SIGCONT;
    // The postmaster is signalled first: once stopped, it forks no new backend while /proc is
    // being read.
    bool all = ::kill(postmaster, signal) == 0;
    // Its backends and helpers: every process whose parent it is (field 4 of /proc/PID/stat).
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this read; it is skipped and does not count as
        // a failure.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // The name in parentheses may hold spaces: the fields after it are counted from there.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // For "812 (postgres: writer) S 790 ..." the text after the parenthesis splits into "S",
        // "790" and so on, so index 1 is the parent's id.
        if (fields.size() > 1 && fields[1].toInt() == postmaster) {
            // kill() stands before "&& all" so that a process still gets its signal after an
            // earlier one failed.
            all = ::kill(pid, signal) == 0 && all;
        }
    }
    return all;
}

QString PostgresServer::logTail() const {
    QFile log(dir_.filePath(QStringLiteral("server.log")));
    if (!log.open(QIODevice::ReadOnly)) {
        return QStringLiteral("(no log)");
    }
    const QByteArray text = log.readAll();
    return QString::fromLocal8Bit(text.right(2000));
}

QString PostgresServer::createDatabase() {
    // The counter runs on across restarts, since the databases made before are still in the
    // cluster.
    const QString name = QStringLiteral("case_%1").arg(++databases_);
    // A connection needs an existing database, so this one goes to "postgres", which initdb
    // creates. It closes at the end of the statement.
    connect(QStringLiteral("postgres"))
        ->exec(QStringLiteral("CREATE DATABASE %1").arg(platform::quoteIdentifier(name)));
    return name;
}

QString PostgresServer::address(const QString& database, const QString& user) const {
    // One arg() call fills the three places in a single pass. Chained calls would misread an
    // encoded name: "a/b" becomes "a%2Fb", whose "%2" looks like the next place.
    return QStringLiteral("postgresql:///%1?host=%2&user=%3")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(database)),
             QString::fromLatin1(QUrl::toPercentEncoding(dir_.path(), "/")),
             QString::fromLatin1(QUrl::toPercentEncoding(user)));
}

std::unique_ptr<platform::Connection> PostgresServer::connect(const QString& database) const {
    platform::Connection::Settings settings;
    settings.driver = QStringLiteral("QPSQL");
    settings.databaseName = database;
    // A host that begins with a slash is taken by libpq as the folder of a Unix socket.
    settings.hostName = dir_.path();
    settings.userName = QLatin1String(kUser);
    settings.label = QStringLiteral("\"%1\" of the test server").arg(database);
    return std::make_unique<platform::Connection>(std::move(settings));
}

QList<QVariantList> PostgresServer::rows(const QString& database, const QString& sql,
                                         const QVariantList& values) const {
    try {
        return rowsOf(*connect(database), sql, values);
    } catch (const platform::DbError& error) {
        // qFail() records the failure but does not leave the test function, so the caller goes on
        // with an empty list.
        QTest::qFail(qPrintable(error.text()), __FILE__, __LINE__);
    }
    return {};
}
