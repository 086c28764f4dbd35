// Reading a PostgreSQL database's address: what reaches the driver, how messages name it, and
// what is refused.

#include "mapdb/PostgresAddress.h"
#include "platform/Database.h"

#include <QTest>

using mapdb::PostgresAddress;

namespace {

// The options every address gets unless it gives them itself, after its own.
const QString kDefaults =
    QStringLiteral("connect_timeout='5';tcp_user_timeout='10000';application_name='tessmar-map'");

}  // namespace

class TestPostgresAddress : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void readsAnAddress_data();
    void readsAnAddress();
    void refusesAnAddress_data();
    void refusesAnAddress();
};

void TestPostgresAddress::readsAnAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("label");

    QTest::newRow("host and database") << "postgresql://maps.example/townplan"
                                       << "maps.example" << -1 << "townplan"
                                       << "" << kDefaults << "\"townplan\" on maps.example";
    QTest::newRow("postgres:, a port, blanks around")
        << "  postgres://maps.example:5433/townplan "
        << "maps.example" << 5433 << "townplan"
        << "" << kDefaults << "\"townplan\" on maps.example:5433";
    QTest::newRow("socket folder")
        << "postgresql:///townplan?host=/run/postgresql"
        << "/run/postgresql" << -1 << "townplan"
        << "" << kDefaults << "\"townplan\" on this computer (socket folder /run/postgresql)";
    QTest::newRow("libpq's own socket") << "POSTGRESQL:///townplan"
                                        << "" << -1 << "townplan"
                                        << "" << kDefaults << "\"townplan\" on this computer";
    QTest::newRow("user, encoded name, TLS settings passed on")
        << "postgresql://ann@maps.example/town%20plan?sslmode=verify-full&sslrootcert=/etc/ssl/"
           "office.crt"
        << "maps.example" << -1 << "town plan"
        << "ann"
        << "sslmode='verify-full';sslrootcert='/etc/ssl/office.crt';" + kDefaults
        << "\"town plan\" on maps.example";
    QTest::newRow("parameters override the address, a timeout of its own")
        << "postgresql://maps.example/townplan?user=ann&port=6000&dbname=other&connect_timeout=2"
        << "maps.example" << 6000 << "other"
        << "ann"
        << "connect_timeout='2';tcp_user_timeout='10000';application_name='tessmar-map'"
        << "\"other\" on maps.example:6000";
    QTest::newRow("IPv6 address") << "postgresql://[2001:db8::7]/townplan"
                                  << "2001:db8::7" << -1 << "townplan"
                                  << "" << kDefaults << "\"townplan\" on [2001:db8::7]";
    QTest::newRow("a service names the rest")
        << "postgresql://?service=office"
        << "" << -1 << ""
        << ""
        << "service='office';" + kDefaults << "of service \"office\"";
    QTest::newRow("quotes and backslashes in values")
        << "postgresql:///townplan?host=/run/o'brien&sslcert=/home/a%5Cb/c'rt"
        << "/run/o'brien" << -1 << "townplan"
        << ""
        << "sslcert='/home/a\\\\b/c\\'rt';" + kDefaults
        << "\"townplan\" on this computer (socket folder /run/o'brien)";
}

void TestPostgresAddress::readsAnAddress() {
    QFETCH(QString, text);
    const PostgresAddress address = PostgresAddress::parse(text);
    QTEST(address.host, "host");
    QTEST(address.port, "port");
    QTEST(address.database, "database");
    QTEST(address.user, "user");
    QTEST(address.connectOptions(), "options");
    QTEST(address.label(), "label");
}

void TestPostgresAddress::refusesAnAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    const QString password = QStringLiteral(".pgpass");
    QTest::newRow("password") << "postgresql://ann:s3cret@gis.office.test/townplan" << password;
    QTest::newRow("empty password") << "postgresql://ann:@gis.office.test/townplan" << password;
    QTest::newRow("password in the user name, its colon encoded")
        << "postgresql://ann%3AS3cretPW@gis.office.test/townplan" << password;
    QTest::newRow("password in the user parameter")
        << "postgresql://gis.office.test/townplan?user=ann%3AS3cretPW" << password;
    QTest::newRow("password parameter")
        << "postgresql://gis.office.test/townplan?sslmode=require&password=s3cret" << password;
    QTest::newRow("password of the TLS key")
        << "postgresql://gis.office.test/townplan?sslpassword=s3cret" << password;
    QTest::newRow("password in an address of another kind")
        << "mysql://ann:s3cret@gis.office.test/townplan" << password;
    QTest::newRow("not an address") << "gis.office.test/townplan"
                                    << "does not start with postgresql://";
    QTest::newRow("no database") << "postgresql://gis.office.test/"
                                 << "names no database";
    QTest::newRow("sslmode misspelt") << "postgresql://gis.office.test/townplan?sslmode=required"
                                      << "verify-full";
    QTest::newRow("unknown parameter") << "postgresql://gis.office.test/townplan?sslmod=require"
                                       << "\"sslmod\"";
    QTest::newRow("port out of range") << "postgresql://gis.office.test:99999/townplan"
                                       << "cannot be read";
    QTest::newRow("port not a number") << "postgresql://gis.office.test/townplan?port=http"
                                       << "port as \"http\"";
    QTest::newRow("no timeout") << "postgresql://gis.office.test/townplan?connect_timeout=0"
                                << "connect_timeout as \"0\"";
    QTest::newRow("a parameter twice")
        << "postgresql://gis.office.test/townplan?sslmode=require&sslmode=disable"
        << "sslmode twice";
    QTest::newRow("';' in a value") << "postgresql://gis.office.test/townplan?application_name=a;b"
                                    << "';'";
    QTest::newRow("fragment") << "postgresql://gis.office.test/townplan#x"
                              << "\"#\"";
}

// Each refusal says why; none repeats the address, so a password in it is never shown.
void TestPostgresAddress::refusesAnAddress() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    try {
        PostgresAddress::parse(text);
        QFAIL("the address was taken");
    } catch (const platform::DbError& error) {
        QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
        QVERIFY2(!error.text().contains(QLatin1String("s3cret")), qPrintable(error.text()));
        QVERIFY2(!error.text().contains(QLatin1String("gis.office.test")),
                 qPrintable(error.text()));
        if (reason == QLatin1String(".pgpass")) {
            QVERIFY2(error.text().contains(QLatin1String("service")), qPrintable(error.text()));
        }
    }
}

QTEST_GUILESS_MAIN(TestPostgresAddress)
#include "tst_postgresaddress.moc"
