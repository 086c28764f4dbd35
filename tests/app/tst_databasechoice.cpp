// Which database the program keeps its marks in: --database, the environment, the settings
// file, else the local file.

#include "app/DatabaseChoice.h"

#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"

#include "support/TempDataFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class TestDatabaseChoice : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void theFirstSourceThatNamesOneCounts_data();
    void theFirstSourceThatNamesOneCounts();
    void theSettingsFileIsInTheUsersConfigurationFolder();
    void anUnreadableSettingsFileIsReported();
    void theChoiceOpensItsStore();
};

void TestDatabaseChoice::theFirstSourceThatNamesOneCounts_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QByteArray>("settings");  // the file's text; none when empty
    QTest::addColumn<QString>("chosen");

    const QString option = QStringLiteral("postgresql://option.example/townplan");
    const QString environment = QStringLiteral("postgresql://environment.example/townplan");
    const QByteArray settings = "database=postgresql://settings.example/townplan\n";
    QTest::newRow("nothing: the local file") << ""
                                             << "" << QByteArray() << "";
    QTest::newRow("the settings file")
        << ""
        << "" << settings << "postgresql://settings.example/townplan";
    QTest::newRow("the environment before the file")
        << "" << environment << settings << environment;
    QTest::newRow("the option before both") << option << environment << settings << option;
    QTest::newRow("the option alone") << option << "" << QByteArray() << option;
    QTest::newRow("comments, sections, blanks, quotes; the last line counts")
        << ""
        << ""
        << QByteArray(
               "# the office's server\n; database=postgresql://commented.example/x\n"
               "[General]\ndatabase = postgresql://first.example/x\n"
               "  database = \"postgresql:///townplan?host=/run/postgresql\"  \n"
               "databases=postgresql://other.example/x\n")
        << "postgresql:///townplan?host=/run/postgresql";
    QTest::newRow("a file without the entry") << ""
                                              << "" << QByteArray("colour=blue\n") << "";
}

void TestDatabaseChoice::theFirstSourceThatNamesOneCounts() {
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(QByteArray, settings);
    TempDataFolder temp;
    const QString file = temp.filePath(QStringLiteral("tessmar-map.conf"));
    if (!settings.isEmpty()) {
        writeFile(file, settings);
    }
    QProcessEnvironment env;
    if (!environment.isEmpty()) {
        env.insert(QStringLiteral("TESSMAR_DATABASE"), environment);
    }
    env.insert(QStringLiteral("TESSMAR_DATA_DIR"), temp.path());  // an unrelated variable
    QTEST(app::chosenDatabase(option, env, file), "chosen");
}

void TestDatabaseChoice::theSettingsFileIsInTheUsersConfigurationFolder() {
    TempDataFolder temp;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.path()));
    const QString path = app::settingsFilePath();
    qputenv("XDG_CONFIG_HOME", before);
    QCOMPARE(path, temp.filePath(QStringLiteral("tessmar-map/tessmar-map.conf")));
}

void TestDatabaseChoice::anUnreadableSettingsFileIsReported() {
    TempDataFolder temp;
    const QString file = temp.filePath(QStringLiteral("tessmar-map.conf"));
    QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("tessmar-map.conf")));
    try {
        app::chosenDatabase({}, {}, file);
        QFAIL("a settings file that cannot be read was taken for none");
    } catch (const platform::FileError& error) {
        QVERIFY2(error.text().contains(file), qPrintable(error.text()));
    }
}

// No choice keeps DB1.sqlite in the data folder; an address opens that PostgreSQL database;
// an address with a password opens nothing.
void TestDatabaseChoice::theChoiceOpensItsStore() {
    TempDataFolder temp;
    const auto local = app::openStore({}, temp.folder());
    QVERIFY(dynamic_cast<mapdb::SqliteMarkStore*>(local.get()));
    QCOMPARE(local->label(), mapdb::SqliteMarkStore(mapdb::databasePath(temp.folder())).label());

    const auto team = app::openStore(
        QStringLiteral("postgresql://maps.example/townplan?sslmode=require"), temp.folder());
    const auto* postgres = dynamic_cast<mapdb::PostgresMarkStore*>(team.get());
    QVERIFY(postgres);
    QCOMPARE(postgres->label(), QStringLiteral("\"townplan\" on maps.example"));
    QCOMPARE(postgres->address().parameter(QStringLiteral("sslmode")), QStringLiteral("require"));

    try {
        app::openStore(QStringLiteral("postgresql://ann:s3cret@maps.example/townplan"),
                       temp.folder());
        QFAIL("an address with a password was taken");
    } catch (const platform::DbError& error) {
        QVERIFY2(error.text().contains(QLatin1String(".pgpass")), qPrintable(error.text()));
        QVERIFY2(!error.text().contains(QLatin1String("s3cret")), qPrintable(error.text()));
    }
    QVERIFY(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

QTEST_GUILESS_MAIN(TestDatabaseChoice)
#include "tst_databasechoice.moc"
