#pragma once

// Helpers for the benchmarks of the store's worker: a proxy that delays the traffic to the
// benchmark's PostgreSQL server as a slow network does, and the time of one round trip through
// it. (The private X server for the real window is in BenchWindow.h.)

#include "platform/Database.h"
#include "support/PostgresServer.h"

#include "BenchSupport.h"

#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace bench {

// The delay proxy (delay_proxy.py beside this file) between 127.0.0.1 and the Unix socket of
// a PostgreSQL server of the benchmark's own: every byte delayed by delayMs each way.
class DelayProxy {
  public:
    DelayProxy(const PostgresServer& server, int delayMs) : delayMs_(delayMs) {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            problem_ = QStringLiteral("no python3 for the delay proxy");
            return;
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            python,
            {QStringLiteral(BENCH_SOURCE_DIR "/delay_proxy.py"), QStringLiteral("--socket"),
             server.socketFolder() + QStringLiteral("/.s.PGSQL.5432"), QStringLiteral("--delay-ms"),
             QString::number(delayMs), QStringLiteral("--lifetime"), QStringLiteral("1800")});
        QByteArray line;
        while (!line.contains('\n') && process_.waitForReadyRead(10000)) {
            line += process_.readLine();
        }
        port_ = line.trimmed().toInt();
        if (port_ <= 0) {
            problem_ = QStringLiteral("the delay proxy did not start: %1")
                           .arg(QString::fromLocal8Bit(line + process_.readAll()));
        }
    }
    ~DelayProxy() {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();  // the proxy ends when its input closes
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    const QString& problem() const { return problem_; }
    int delayMs() const { return delayMs_; }
    // The connections the proxy has accepted so far.
    int connections() {
        const QList<QByteArray> lines = (pending_ + process_.readAllStandardOutput()).split('\n');
        pending_ = lines.last();
        for (const QByteArray& line : lines.mid(0, lines.size() - 1)) {
            if (line.startsWith("connections ")) {
                connections_ = line.mid(12).toInt();
            }
        }
        return connections_;
    }
    // The address of one of the server's databases through the proxy, as the program takes it.
    QString address(const QString& database) const {
        return QStringLiteral("postgresql://127.0.0.1:%1/%2?user=%3")
            .arg(port_)
            .arg(database, QLatin1String(PostgresServer::kUser));
    }

    // A plain connection through the proxy to one of the server's databases.
    std::unique_ptr<platform::Connection> connect(const QString& database) const {
        platform::Connection::Settings settings;
        settings.driver = QStringLiteral("QPSQL");
        settings.databaseName = database;
        settings.hostName = QStringLiteral("127.0.0.1");
        settings.port = port_;
        settings.userName = QLatin1String(PostgresServer::kUser);
        settings.label = QStringLiteral("\"%1\" through the delay proxy").arg(database);
        return std::make_unique<platform::Connection>(std::move(settings));
    }

  private:
    QProcess process_;
    QString problem_;
    QByteArray pending_;
    int delayMs_;
    int port_ = 0;
    int connections_ = 0;
};

// The median time of one statement's round trip on a kept connection, in ms: through the
// proxy twice its delay on top of the server's own time.
inline double roundTripMs(platform::Connection& connection) {
    return medianSeconds([&] { connection.exec(QStringLiteral("SELECT 1")); }, 3, 21) * 1e3;
}

// Whether the benchmark's own server runs, and whether its delay proxy does: when one does
// not, the benchmark's failure is printed with the reason.
inline bool running(const PostgresServer& server) {
    if (!server.running()) {
        std::printf("FAIL: %s\n", qPrintable(server.problem()));
    }
    return server.running();
}
inline bool running(const DelayProxy& proxy) {
    if (!proxy.problem().isEmpty()) {
        std::printf("FAIL: %s\n", qPrintable(proxy.problem()));
    }
    return proxy.problem().isEmpty();
}

}  // namespace bench
