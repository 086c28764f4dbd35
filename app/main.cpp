#include "app/CommandLine.h"
#include "app/DatabaseChoice.h"
#include "app/ExportCommand.h"
#include "app/Program.h"
#include "app/StateFile.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("tessmar-map"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSMAR_VERSION));
    // The installed desktop entry (data/), for the desktop to show the window with its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tessmar.TessmarMap"));

    // Every option is read and checked before an application object exists, so a mistake is
    // told without a display, whatever the run would have needed.
    app::CommandLine commandLine;
    const app::DatabaseOptions database;
    commandLine.add(database);
    const app::ExportOptions exporting;
    commandLine.add(exporting);
    if (const std::optional<int> status =
            commandLine.parse(app::argumentsOf(argc, argv), stdout, stderr)) {
        return *status;
    }
    const std::unique_ptr<QCoreApplication> application =
        app::makeApplication(commandLine.needs(), argc, argv);
    const QCommandLineParser& parser = commandLine.parser();

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const platform::DataFolder folder = platform::DataFolder::choose(commandLine.dataDir(), env);
    if (const std::optional<int> status = exporting.run(parser, database, env, folder)) {
        return *status;
    }
    if (const std::optional<int> status = database.runCopy(parser, folder)) {
        return *status;
    }
    platform::QtDialogs dialogs;
    std::unique_ptr<mapdb::MarkStore> store =
        database.openChosenStore(parser, env, folder, dialogs);
    if (!store) {
        return 2;
    }
    app::Program::Sources sources;
    sources.settingsFile = app::settingsFilePath();
    sources.live = database.live(parser);
    app::Program program(dialogs, folder, std::move(store), std::move(sources));
    // For tests of the real program: what the window shows, written to this file.
    std::unique_ptr<app::StateFile> state;
    if (const QString stateFile = env.value(QStringLiteral("TESSMAR_STATE_FILE"));
        !stateFile.isEmpty()) {
        state = std::make_unique<app::StateFile>(program, stateFile);
    }
    program.start(commandLine.picture());
    return QApplication::exec();
}
