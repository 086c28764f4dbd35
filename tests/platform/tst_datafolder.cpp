/*
 * Checks how the data folder is chosen, how file paths are formed in it and how it is created. The
 * choice takes the command-line folder first, then TESSMAR_DATA_DIR, then a per-user location.
 * Environments are built by hand and passed in, so variables set on the machine running the tests
 * do not decide the result. Creation is tried only under temporary directories, which are removed
 * when each test ends.
 */
#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using platform::DataFolder;

class TestDataFolder : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void precedence_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("env");  // empty: not set
        QTest::addColumn<QString>("expected");
        QTest::newRow("command line over env") << "/cmd"
                                               << "/env"
                                               << "/cmd";
        QTest::newRow("command line alone") << "/cmd"
                                            << ""
                                            << "/cmd";
        QTest::newRow("env when no command line") << ""
                                                  << "/env"
                                                  << "/env";
    }
    void precedence() {
        QFETCH(QString, commandLine);
        QFETCH(QString, env);
        QFETCH(QString, expected);
        QProcessEnvironment environment;
        // An empty column leaves the variable out altogether; a variable that is present but empty
        // is covered by perUserLocationOtherwise.
        if (!env.isEmpty()) {
            environment.insert(QStringLiteral("TESSMAR_DATA_DIR"), env);
        }
        QCOMPARE(DataFolder::choose(commandLine, environment).path(), expected);
    }

    // An empty TESSMAR_DATA_DIR counts as unset, as does an empty command-line folder.
    void perUserLocationOtherwise() {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("TESSMAR_DATA_DIR"), QString());
        const QString path = DataFolder::choose(QString(), environment).path();
        QVERIFY(!path.isEmpty());
        QVERIFY(QDir::isAbsolutePath(path));
        const QString standard = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Qt returns an empty string when it cannot determine the location; then only the checks
        // for a non-empty, absolute path apply.
        if (!standard.isEmpty()) {
            QCOMPARE(path, standard);
        }
    }

    void filePathIsInsideTheFolder() {
        const DataFolder folder(QStringLiteral("/data/maps"));
        QCOMPARE(folder.filePath(QStringLiteral("DB1.sqlite")),
                 QStringLiteral("/data/maps/DB1.sqlite"));
    }

    void ensureExistsCreatesNestedFolders() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const DataFolder folder(root.filePath(QStringLiteral("a/b/c")));
        // The result is an optional error, so an empty one means success.
        QVERIFY(!folder.ensureExists());
        QVERIFY(QFileInfo(folder.path()).isDir());
        QVERIFY(!folder.ensureExists());  // already there: still fine
    }

    void ensureExistsNamesTheFolderOnFailure() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Opening for writing creates the file, which then occupies a name where a folder is
        // wanted.
        QFile blocker(root.filePath(QStringLiteral("plain-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // Two ways to fail: the folder's own path is a file, or its parent is, so nothing can be
        // created below it.
        for (const QString& path :
             {blocker.fileName(), blocker.fileName() + QStringLiteral("/below")}) {
            const auto error = DataFolder(path).ensureExists();
            QVERIFY2(error, qPrintable(path));
            // The error shows the path with the platform's separators, so the expected path is
            // converted before the search.
            QVERIFY2(error->where().contains(QDir::toNativeSeparators(path)),
                     qPrintable(error->text()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
