#pragma once

#include "app/CommandLine.h"
#include "mapdb/MarkStore.h"
#include "platform/DataFolder.h"

#include <QCommandLineOption>
#include <QProcessEnvironment>
#include <QString>

#include <cstdio>
#include <memory>
#include <optional>

class QCommandLineParser;

namespace platform {
class Dialogs;
}

namespace app {

// The program's settings file: tessmar-map.conf in the folder tessmar-map of the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString settingsFilePath();

// The value of key in a settings file of "key = value" lines, the last one counting; lines
// starting with '#' or ';' and [section] lines are skipped, and double quotes around a value
// dropped. Empty when the file or the key is missing; throws platform::FileError for a file that
// is there but cannot be read.
QString settingsValue(const QString& path, const QString& key);

// Sets key to value in the settings file at path: any line of that key gives way to one at the
// end, and every other line stays as it was. The file and its folder are made when missing.
// Throws platform::FileError when the file cannot be written.
void setSettingsValue(const QString& path, const QString& key, const QString& value);

// The database the marks are kept in: --database, else $TESSMAR_DATABASE, else database= in
// the settings file; empty for the data folder's DB1.sqlite.
QString chosenDatabase(const QString& option, const QProcessEnvironment& env,
                       const QString& settingsFile);

// The store of a chosen database: the data folder's DB1.sqlite for none, else the PostgreSQL
// database it names. Throws platform::DbError for an address that is refused.
std::unique_ptr<mapdb::MarkStore> openStore(const QString& database,
                                            const platform::DataFolder& folder);

// Copies every mark of the data folder's DB1.sqlite to the PostgreSQL database at address,
// telling out what it did and err why it failed, with a progress line on err when err is a
// terminal. Gives the exit status: 0 when copied, 2 when not (and then nothing was copied).
int copyToDatabase(const QString& address, bool toExisting, const platform::DataFolder& folder,
                   std::FILE* out, std::FILE* err);

// The command line's options for the database: --database, --copy-to and --append.
class DatabaseOptions : public OptionGroup {
  public:
    DatabaseOptions();
    void addTo(QCommandLineParser& parser) const override;
    // --append without --copy-to.
    QString usageError(const QCommandLineParser& parser) const override;
    // --copy-to, which needs no display.
    std::optional<Command> command(const QCommandLineParser& parser) const override;

    // With --copy-to: copies and gives the exit status. Nothing without it.
    std::optional<int> runCopy(const QCommandLineParser& parser,
                               const platform::DataFolder& folder) const;
    // The database chosen for the marks (see chosenDatabase): empty for the data folder's
    // DB1.sqlite. Throws platform::FileError for a settings file that cannot be read.
    QString chosen(const QCommandLineParser& parser, const QProcessEnvironment& env) const;
    // Whether other programs' changes to the marks show as they happen: not with --no-live,
    // nor with live=false in the settings file (an unreadable one changes nothing).
    bool live(const QCommandLineParser& parser) const;
    // The store the window works on. Nothing when the chosen database is refused; the reason
    // is then written to stderr and shown in a message.
    std::unique_ptr<mapdb::MarkStore> openChosenStore(const QCommandLineParser& parser,
                                                      const QProcessEnvironment& env,
                                                      const platform::DataFolder& folder,
                                                      platform::Dialogs& dialogs) const;

  private:
    QCommandLineOption database_;
    QCommandLineOption copyTo_;
    QCommandLineOption append_;
    QCommandLineOption noLive_;
};

}  // namespace app
