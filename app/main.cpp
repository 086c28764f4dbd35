#include "app/DatabaseChoice.h"
#include "app/ExportCommand.h"
#include "app/Program.h"
#include "app/StateFile.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QProcessEnvironment>

#include <cstring>
#include <memory>

namespace {

void describe(QCommandLineParser& parser, QCommandLineOption& dataDir) {
    parser.setApplicationDescription(
        QStringLiteral("Mark places on a map picture and keep the marks in a database: a local "
                       "file, or a PostgreSQL database shared by a team."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(dataDir);
    parser.addPositionalArgument(QStringLiteral("picture"),
                                 QStringLiteral("A map picture to open at start."),
                                 QStringLiteral("[picture]"));
}

// --help and --version answer without a display.
bool onlyAsksForInformation(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const char* flag : {"-h", "--help", "--help-all", "-?", "-v", "--version"}) {
            if (std::strcmp(argv[i], flag) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::unique_ptr<QCoreApplication> application;
    if (onlyAsksForInformation(argc, argv) || app::DatabaseOptions::needsNoDisplay(argc, argv)) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else if (app::ExportOptions::needsNoDisplay(argc, argv)) {
        // An export draws its picture without a display, and opens no window.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("tessmar-map"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSMAR_VERSION));
    // The installed desktop entry (data/), for the desktop to show the window with its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tessmar.TessmarMap"));

    QCommandLineParser parser;
    QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep the database and the working copy in <dir> (default: "
                       "$TESSMAR_DATA_DIR, else the per-user data folder)."),
        QStringLiteral("dir"));
    describe(parser, dataDir);
    const app::DatabaseOptions database;
    database.addTo(parser);
    const app::ExportOptions exporting;
    exporting.addTo(parser);
    parser.process(*application);  // answers --help and --version, and exits
    if (parser.positionalArguments().size() > 1) {
        parser.showHelp(1);
    }

    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const platform::DataFolder folder = platform::DataFolder::choose(parser.value(dataDir), env);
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
    app::Program program(dialogs, folder, std::move(store), app::Program::Sources{});
    // For tests of the real program: what the window shows, written to this file.
    std::unique_ptr<app::StateFile> state;
    if (const QString stateFile = env.value(QStringLiteral("TESSMAR_STATE_FILE"));
        !stateFile.isEmpty()) {
        state = std::make_unique<app::StateFile>(program, stateFile);
    }
    program.start(parser.positionalArguments().value(0));
    return QApplication::exec();
}
