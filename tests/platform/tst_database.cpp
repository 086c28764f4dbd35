// The connection's messages: one sentence each, whatever the engine's reason ends with.

#include "platform/Database.h"

#include <QTest>

// Makes a statement fail on an in-memory database and compares the DbError text, which is built
// from the label, the phrase given to exec and the reason.
class TestDatabase : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void aMessageEndsInOneFullStop_data();
    void aMessageEndsInOneFullStop();
};

void TestDatabase::aMessageEndsInOneFullStop_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("said");
    QTest::newRow("no stop") << "the limit was reached"
                             << "The database t cannot be read: the limit was reached.";
    QTest::newRow("the server's stop") << "the limit was reached."
                                       << "The database t cannot be read: the limit was reached.";
    QTest::newRow("a stop and a line break")
        << "the limit was reached.\n"
        << "The database t cannot be read: the limit was reached.";
    // The reason's last character here is the bracket, so the stop inside it stays and the
    // sentence still gets its own.
    QTest::newRow("in brackets") << "it is damaged (the limit was reached.)"
                                 << "The database t cannot be read: it is damaged (the limit was "
                                    "reached.).";
}

// Through an engine whose every reason is the row's text.
void TestDatabase::aMessageEndsInOneFullStop() {
    QFETCH(QString, reason);
    QFETCH(QString, said);
    platform::Connection::Settings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.databaseName = QStringLiteral(":memory:");
    settings.label = QStringLiteral("t");
    // Replaces the engine's own wording, which keeps the expected text independent of the SQLite
    // version; the lambda holds its own copy of the row's string.
    settings.reason = [reason](const QSqlError&) { return reason; };
    platform::Connection connection(std::move(settings));
    try {
        // The new in-memory database has no tables, so this statement has to fail.
        connection.exec(QStringLiteral("SELECT * FROM nowhere"), {},
                        QStringLiteral("cannot be read"));
        // Without this, a statement that raised nothing would pass with no message compared.
        QFAIL("a statement over a missing table ran");
    } catch (const platform::DbError& error) {
        QCOMPARE(error.text(), said);
    }
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
