/*
 * Turns the text of a PostgreSQL address into its host, port, user, database and a list of further
 * connection parameters, and renders that result again for people and for the driver. parse does
 * the checking and throws DbError at the first thing it refuses, so the other methods read values
 * that have already been checked. label builds the wording that names the database, and
 * connectOptions the option string. Both that string and connectTimeoutSeconds draw on the
 * parameter list, which parse completes with defaults.
 */
#include "mapdb/PostgresAddress.h"

#include "platform/Database.h"

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace mapdb {

using platform::DbError;

namespace {

// Compared without regard to letter case, unlike the parameter names and sslmode values below,
// which must match exactly.
const QStringList kSchemes = {QStringLiteral("postgresql://"), QStringLiteral("postgres://")};

// The parameters passed on to libpq. A password and the password of a TLS key are refused
// (passwordAdvice), anything else is taken for a typing error.
const QStringList kPassedOn = {
    QStringLiteral("sslmode"),          QStringLiteral("sslrootcert"),
    QStringLiteral("sslcert"),          QStringLiteral("sslkey"),
    QStringLiteral("sslcrl"),           QStringLiteral("sslcrldir"),
    QStringLiteral("sslsni"),           QStringLiteral("service"),
    QStringLiteral("passfile"),         QStringLiteral("connect_timeout"),
    QStringLiteral("application_name"), QStringLiteral("target_session_attrs"),
    QStringLiteral("tcp_user_timeout"), QStringLiteral("keepalives"),
    QStringLiteral("keepalives_idle"),  QStringLiteral("keepalives_interval"),
    QStringLiteral("keepalives_count"), QStringLiteral("gssencmode"),
    QStringLiteral("krbsrvname"),       QStringLiteral("requirepeer"),
};
const QStringList kSslModes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                               QStringLiteral("prefer"),    QStringLiteral("require"),
                               QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

// The reason is worded as the rest of a sentence that begins "The database address", so callers
// start it with a lower-case verb. It does not return, so code after a call can rely on the check
// having passed.
[[noreturn]] void refuse(const QString& why) {
    throw DbError(QStringLiteral("The database address"), why, platform::Remedy::FixAddress);
}

// The message is fixed text: it quotes no part of the address, since that part could be the
// password.
[[noreturn]] void refusePassword() {
    refuse(QStringLiteral(
        "holds a password, and the program takes none there (it never shows, logs or stores "
        "one): put the password in ~/.pgpass, a line host:port:database:user:password readable "
        "by you alone, or in a service of ~/.pg_service.conf named in the address with "
        "?service=NAME"));
}

// Both bounds are allowed. Empty text, other characters and a number too large for an int make
// toInt fail and are refused like a number out of range: for a port, 65535 passes and 65536 does
// not.
int wholeNumber(const QString& name, const QString& value, int lowest, int highest) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < lowest || number > highest) {
        refuse(QStringLiteral("gives %1 as \"%2\", not a whole number from %3 to %4")
                   .arg(name, value)
                   .arg(lowest)
                   .arg(highest));
    }
    return number;
}

// A value as libpq's connection strings quote it.
QString quoted(const QString& value) {
    QString text = value;
    // Backslashes are doubled before quotes are escaped. In the other order a'b would become a\'b
    // and then a\\'b, where the quote ends the value early.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace

PostgresAddress PostgresAddress::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    const bool knownScheme = std::any_of(kSchemes.begin(), kSchemes.end(), [&](const QString& s) {
        return trimmed.startsWith(s, Qt::CaseInsensitive);
    });
    const QUrl url(trimmed, QUrl::StrictMode);
    // The password first: nothing below may show an address that holds one. A user name with
    // a colon once decoded (ann%3As3cret) is a password written so that it passes for a name.
    if (url.userInfo(QUrl::FullyEncoded).contains(QLatin1Char(':')) ||
        url.userName(QUrl::FullyDecoded).contains(QLatin1Char(':'))) {
        refusePassword();
    }
    const QUrlQuery query(url);
    // A pass of its own over the whole query, ahead of the one that reads values:
    // ?port=x&password=p is refused for the password before any message can quote a value.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("password") || name == QLatin1String("sslpassword") ||
            (name == QLatin1String("user") && value.contains(QLatin1Char(':')))) {
            refusePassword();
        }
    }
    if (!knownScheme) {
        refuse(
            QStringLiteral("does not start with postgresql:// (for example "
                           "postgresql://maps.example/townplan)"));
    }
    if (!url.isValid()) {
        refuse(
            QStringLiteral("cannot be read (the form is "
                           "postgresql://host[:port]/database[?parameter=value&...])"));
    }
    if (url.hasFragment()) {
        refuse(QStringLiteral("has a part after \"#\", which names nothing here"));
    }

    PostgresAddress address;
    address.host = url.host(QUrl::FullyDecoded);
    // -1 when the address gives no port; label leaves such a port out.
    address.port = url.port();
    address.user = url.userName(QUrl::FullyDecoded);
    // The path begins with a slash, which is dropped: /townplan gives townplan, and an empty path
    // gives an empty name.
    address.database = url.path(QUrl::FullyDecoded).mid(1);

    // Holds query names only. A host, port, database or user given both before the "?" and in the
    // query is no duplicate: the query's value replaces the earlier one.
    QSet<QString> seen;
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (seen.contains(name)) {
            refuse(QStringLiteral("gives %1 twice").arg(name));
        }
        seen.insert(name);
        // Qt's driver separates the options by ';'.
        if (value.contains(QLatin1Char(';')) || value.contains(QChar(0))) {
            refuse(
                QStringLiteral("gives %1 a value with a ';', which cannot be passed on").arg(name));
        }
        if (name == QLatin1String("host")) {
            address.host = value;
        } else if (name == QLatin1String("port")) {
            address.port = wholeNumber(name, value, 1, 65535);
        } else if (name == QLatin1String("dbname")) {
            address.database = value;
        } else if (name == QLatin1String("user")) {
            address.user = value;
        } else if (kPassedOn.contains(name)) {
            if (name == QLatin1String("sslmode") && !kSslModes.contains(value)) {
                refuse(QStringLiteral("gives sslmode as \"%1\"; it is one of %2")
                           .arg(value, kSslModes.join(QLatin1String(", "))));
            }
            // Called for its check alone; the value is passed on as text. Zero is refused because
            // libpq takes it as waiting without limit.
            if (name == QLatin1String("connect_timeout")) {
                wholeNumber(name, value, 1, 3600);
            }
            address.parameters.append({name, value});
        } else {
            refuse(QStringLiteral("has the parameter \"%1\", which is not one of host, port, "
                                  "dbname, user, %2")
                       .arg(name, kPassedOn.join(QLatin1String(", "))));
        }
    }
    // Catches ":0" written after the host. A missing port is -1 and passes, and a port in the
    // query has already been held to 1 to 65535.
    if (address.port == 0) {
        refuse(QStringLiteral("gives the port as 0"));
    }
    // A service can supply the database name itself, so the name may be left out only when a
    // service is given.
    if (address.database.isEmpty() && address.parameter(QStringLiteral("service")).isEmpty()) {
        refuse(QStringLiteral("names no database (postgresql://host/database)"));
    }
    const std::pair<QString, QString> defaults[] = {
        {QStringLiteral("connect_timeout"), QString::number(kDefaultConnectTimeoutSeconds)},
        {QStringLiteral("tcp_user_timeout"), QString::number(kDefaultTcpUserTimeoutMs)},
        {QStringLiteral("application_name"), QStringLiteral("tessmar-map")},
    };
    // Added to the list itself so that connectOptions passes them on too. A name the address gave
    // keeps its value, even an empty application_name.
    for (const auto& [name, value] : defaults) {
        if (!seen.contains(name)) {
            address.parameters.append({name, value});
        }
    }
    return address;
}

// Gives an empty string both for a name that is absent and for one given without a value. parse
// refuses repeated names, so the first match is the only one.
QString PostgresAddress::parameter(const QString& name) const {
    for (const auto& [key, value] : parameters) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// The number can differ from the one passed to libpq: connect_timeout=1 is reported as 2. The
// default covers a parameter that is missing or not a number.
int PostgresAddress::connectTimeoutSeconds() const {
    bool ok = false;
    const int seconds = parameter(QStringLiteral("connect_timeout")).toInt(&ok);
    // libpq waits at least two seconds.
    return ok ? std::max(seconds, 2) : kDefaultConnectTimeoutSeconds;
}

// Names the place by host, else by service, else as this computer, and leaves the user out. For
// example, host db, port 5433 and database townplan give "townplan" on db:5433, with the quotes
// around the name.
QString PostgresAddress::label() const {
    const QString service = parameter(QStringLiteral("service"));
    QString where;
    if (host.isEmpty()) {
        where = service.isEmpty() ? QStringLiteral("on this computer")
                                  : QStringLiteral("of service \"%1\"").arg(service);
    } else if (host.startsWith(QLatin1Char('/'))) {
        where = QStringLiteral("on this computer (socket folder %1)").arg(host);
    } else {
        // The brackets keep the colons of the host apart from the one before the port: ::1 with
        // port 5433 shows as [::1]:5433.
        const QString shown = host.contains(QLatin1Char(':'))
                                  ? QLatin1Char('[') + host + QLatin1Char(']')  // IPv6
                                  : host;
        where = port > 0 ? QStringLiteral("on %1:%2").arg(shown).arg(port)
                         : QStringLiteral("on %1").arg(shown);
    }
    if (database.isEmpty()) {
        return where;  // "of service ..."
    }
    // Both texts go in with one arg call, so a "%2" inside the database name stays as it is.
    return QStringLiteral("\"%1\" %2").arg(database, where);
}

// Holds the parameter list only, not host, port, user or database: for example
// sslmode='require';connect_timeout='5'. Joining with ';' relies on parse having refused values
// that contain one.
QString PostgresAddress::connectOptions() const {
    QStringList options;
    for (const auto& [name, value] : parameters) {
        options << name + QLatin1Char('=') + quoted(value);
    }
    return options.join(QLatin1Char(';'));
}

}  // namespace mapdb
