/*
 * Decides which database holds the marks, opens it, and copies the local marks to a PostgreSQL
 * database for --copy-to. The choice passes from the option to the environment to the settings
 * file in chosenDatabase(), and openStore() turns the resulting text into a store, an empty text
 * meaning the local one. The settings file is read and rewritten line by line here, by functions
 * that must agree on what counts as a key. DatabaseOptions ties all this to the command line.
 */
#include "app/DatabaseChoice.h"

#include "app/ProgressLine.h"
#include "mapdb/MarkCopy.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/Dialogs.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <cstring>

namespace app {

namespace {

const QString kEnvironment = QStringLiteral("TESSMAR_DATABASE");
const QString kSettingsKey = QStringLiteral("database");

}  // namespace

QString settingsFilePath() {
    // GenericConfigLocation does not depend on the application's name, so the path is the same
    // before and after an application object exists.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("tessmar-map/tessmar-map.conf"));
}

QString settingsValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw platform::FileError(
            QStringLiteral("The settings file \"%1\"").arg(QDir::toNativeSeparators(path)),
            QStringLiteral("cannot be read: %1").arg(file.errorString()),
            platform::Remedy::FixSettingsFile);
    }
    QString value;
    QTextStream lines(&file);
    // Reads to the end rather than stopping at the first match, so that a later line overrides an
    // earlier one. Sections are skipped, not tracked: a key counts the same under any heading.
    while (!lines.atEnd()) {
        const QString line = lines.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('['))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != key) {
            continue;
        }
        value = line.mid(equals + 1).trimmed();
        // A lone quote character both starts and ends the value, so the length check leaves it as
        // it is.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
            value.endsWith(QLatin1Char('"'))) {
            value = value.mid(1, value.size() - 2);
        }
    }
    return value;
}

namespace {
// The key of a settings line, or nothing for a comment, a section or a line without one.
std::optional<QString> keyOf(const QString& line) {
    // Must follow the same rules as settingsValue(). If the two disagreed on a line,
    // setSettingsValue() could keep an old value that still counts, or drop a line that never did.
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) ||
        trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('['))) {
        return std::nullopt;
    }
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return std::nullopt;
    }
    return trimmed.left(equals).trimmed();
}
}  // namespace

void setSettingsValue(const QString& path, const QString& key, const QString& value) {
    QStringList lines;
    QFile existing(path);
    if (existing.exists()) {
        // Stops before anything is written: going on with an empty list would replace the user's
        // other settings by the one new line.
        if (!existing.open(QIODevice::ReadOnly | QIODevice::Text)) {
            throw platform::FileError(
                QStringLiteral("The settings file \"%1\"").arg(QDir::toNativeSeparators(path)),
                QStringLiteral("cannot be read: %1").arg(existing.errorString()),
                platform::Remedy::FixSettingsFile);
        }
        QTextStream in(&existing);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            // keyOf() gives nothing for comments, sections and blank lines, and nothing never
            // equals key, so those lines are kept. They are stored untrimmed, which keeps their
            // indentation.
            if (keyOf(line) != key) {
                lines << line;
            }
        }
    }
    // The quotes keep spaces at either end of the value, which settingsValue() would otherwise
    // trim; it drops the quotes again on reading.
    lines << QStringLiteral("%1 = \"%2\"").arg(key, value);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a write
    // that fails leaves the old settings in place.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream out(&file);
        for (const QString& line : lines) {
            out << line << '\n';
        }
        // Text still held in the stream has to reach the file before commit(), or the end of the
        // settings would be missing from it.
        out.flush();
        if (file.commit()) {
            return;
        }
    }
    throw platform::FileError(
        QStringLiteral("The settings file \"%1\"").arg(QDir::toNativeSeparators(path)),
        QStringLiteral("cannot be written: %1").arg(file.errorString()),
        platform::Remedy::MakeWritable);
}

QString chosenDatabase(const QString& option, const QProcessEnvironment& env,
                       const QString& settingsFile) {
    // An empty text counts as not given at each step, so TESSMAR_DATABASE set to nothing falls
    // through to the file. The file comes last: with the option or the variable given it is not
    // read, and an unreadable one raises no error.
    if (!option.isEmpty()) {
        return option;
    }
    const QString fromEnvironment = env.value(kEnvironment);
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return settingsValue(settingsFile, kSettingsKey);
}

std::unique_ptr<mapdb::MarkStore> openStore(const QString& database,
                                            const platform::DataFolder& folder) {
    if (database.isEmpty()) {
        return mapdb::openLocalStore(folder);
    }
    return std::make_unique<mapdb::PostgresMarkStore>(mapdb::PostgresAddress::parse(database));
}

int copyToDatabase(const QString& address, bool toExisting, const platform::DataFolder& folder,
                   std::FILE* out, std::FILE* err) {
    // Declared outside the try so that the handlers can end the progress line before they write to
    // the same stream.
    ProgressLine progress(err);
    try {
        // A refused address throws here, before the local database is opened.
        mapdb::PostgresMarkStore target(mapdb::PostgresAddress::parse(address));
        // The source is the data folder's database, whatever --database or the settings file name.
        mapdb::SqliteMarkStore source(mapdb::databasePath(folder));
        const qint64 copied =
            mapdb::copyMarks(source, target, toExisting, [&](qint64 done, qint64 total) {
                progress.show(QStringLiteral("Copying marks"),
                              QStringLiteral("Copying marks: %1 of %2").arg(done).arg(total),
                              done == total);
            });
        progress.end();
        // The number goes in first and both labels in one arg() call, so a "%3" inside the
        // source's label is left as text.
        say(out, QStringLiteral("Copied %1 marks from the database %2 to the database %3.\n")
                     .arg(copied)
                     .arg(source.label(), target.label()));
        return 0;
    } catch (const mapdb::TargetHoldsMarks& error) {
        progress.end();
        say(err, QStringLiteral("tessmar-map: %1\n")
                     .arg(platform::failureLine(error, QStringLiteral("Nothing was copied"))));
    } catch (const platform::DbError& error) {
        progress.end();
        say(err, QStringLiteral("tessmar-map: %1\n")
                     .arg(platform::failureLine(error, QStringLiteral("Nothing was copied"))));
    }
    return 2;
}

// The help repeats rules kept elsewhere: the order of defaults is that of chosenDatabase(), and
// the statuses of --copy-to are those of copyToDatabase(). They have to change together.
DatabaseOptions::DatabaseOptions()
    : database_(QStringLiteral("database"),
                QStringLiteral("Keep the marks in the PostgreSQL database at <url>, such as "
                               "postgresql://maps.example/townplan or "
                               "postgresql:///townplan?host=/run/postgresql, parameters such as "
                               "sslmode=verify-full, connect_timeout=5 or service=NAME after the "
                               "'?' (default: $TESSMAR_DATABASE, else the database= line of %1, "
                               "else DB1.sqlite in the data folder). A password never goes in "
                               "<url>: put it in ~/.pgpass or a service file.")
                    .arg(QStringLiteral("~/.config/tessmar-map/tessmar-map.conf")),
                QStringLiteral("url")),
      copyTo_(QStringLiteral("copy-to"),
              QStringLiteral("Copy every mark of the data folder's DB1.sqlite to the PostgreSQL "
                             "database at <url>, in one transaction, and exit (status 0 when "
                             "copied, 2 when not). A database that already holds marks is "
                             "refused unless --append is given."),
              QStringLiteral("url")),
      append_(QStringLiteral("append"),
              QStringLiteral("With --copy-to: add the marks after those the database holds.")),
      noLive_(QStringLiteral("no-live"),
              QStringLiteral("Do not show the marks other programs place, change or delete as "
                             "they do it (live=false in the settings file does the same).")) {}

void DatabaseOptions::addTo(QCommandLineParser& parser) const {
    parser.addOption(database_);
    parser.addOption(copyTo_);
    parser.addOption(append_);
    parser.addOption(noLive_);
}

QString DatabaseOptions::usageError(const QCommandLineParser& parser) const {
    if (parser.isSet(append_) && !parser.isSet(copyTo_)) {
        return QStringLiteral("--append belongs to --copy-to.");
    }
    return {};
}

std::optional<Command> DatabaseOptions::command(const QCommandLineParser& parser) const {
    if (parser.isSet(copyTo_)) {
        return Command{QStringLiteral("--copy-to"), Needs::Nothing};
    }
    return std::nullopt;
}

std::optional<int> DatabaseOptions::runCopy(const QCommandLineParser& parser,
                                            const platform::DataFolder& folder) const {
    if (parser.isSet(copyTo_)) {
        return copyToDatabase(parser.value(copyTo_), parser.isSet(append_), folder, stdout, stderr);
    }
    return std::nullopt;
}

bool DatabaseOptions::live(const QCommandLineParser& parser) const {
    if (parser.isSet(noLive_)) {
        return false;
    }
    try {
        // Only the word false, in capitals or not, turns it off. A missing file or key gives an
        // empty text and so true, as does another word, such as no.
        return settingsValue(settingsFilePath(), QStringLiteral("live"))
                   .compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    } catch (const platform::FileError&) {
        return true;
    }
}

QString DatabaseOptions::chosen(const QCommandLineParser& parser,
                                const QProcessEnvironment& env) const {
    // value() is empty without --database, which lets chosenDatabase() go on to the environment.
    return chosenDatabase(parser.value(database_), env, settingsFilePath());
}

std::unique_ptr<mapdb::MarkStore> DatabaseOptions::openChosenStore(
    const QCommandLineParser& parser, const QProcessEnvironment& env,
    const platform::DataFolder& folder, platform::Dialogs& dialogs) const {
    try {
        // chosen() can throw for the settings file and openStore() for the address; both are
        // caught below as a platform::Failure. The caller then gets null and must test for it.
        return openStore(chosen(parser, env), folder);
    } catch (const platform::Failure& error) {  // the settings file, or the database
        const QString action = QStringLiteral("The program cannot start with this database");
        say(stderr, QStringLiteral("tessmar-map: %1\n").arg(platform::failureLine(error, action)));
        dialogs.message(nullptr, platform::failureMessage(error, action));
        return nullptr;
    }
}

}  // namespace app
