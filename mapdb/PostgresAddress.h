#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace mapdb {

// A PostgreSQL database named by an address of the form
//   postgresql://host[:port]/database[?parameter=value&...]
// (also postgres://), for example postgresql://maps.example/townplan or
// postgresql:///townplan?host=/run/postgresql for the server's socket folder on this computer.
//
// A password is never part of an address: libpq finds it in ~/.pgpass or in a service file
// (pg_service.conf, named with service=). The TLS settings (sslmode and the files it uses) and
// the other parameters below go to libpq as they are; a connect timeout is added when the
// address has none, so an unreachable server is reported within seconds.
struct PostgresAddress {
    static constexpr int kDefaultConnectTimeoutSeconds = 5;
    // How long sent data may stay unacknowledged before a TCP connection counts as lost, so a
    // network that drops in the middle of a statement is reported rather than waited on.
    static constexpr int kDefaultTcpUserTimeoutMs = 10000;

    QString host;  // a host name or address, or a socket folder ("/..."); empty: libpq's default
    int port = -1;
    QString database;  // empty only when a service names it
    QString user;      // empty: libpq's default (the service's, $PGUSER, else the login name)
    // Parameters for libpq, in the address's order, the defaults after them.
    QList<std::pair<QString, QString>> parameters;

    // Throws platform::DbError saying what is wrong. The message never repeats the address, so
    // a password in it is not shown.
    static PostgresAddress parse(const QString& text);

    QString parameter(const QString& name) const;
    int connectTimeoutSeconds() const;
    // How messages name the database: "\"townplan\" on maps.example".
    QString label() const;
    // The parameters as options for Qt's PostgreSQL driver: name='value' separated by ';'.
    QString connectOptions() const;
};

}  // namespace mapdb
