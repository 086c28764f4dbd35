/*
 * Reads and checks the program's arguments, answers --help and --version, and makes the
 * application object that suits the run. The option groups are added first; parse() then drops the
 * toolkit's arguments, parses the rest and asks the groups for errors. Only when it returns
 * nothing are command(), needs(), dataDir() and picture() meant to be used. The answer of needs()
 * goes to makeApplication().
 */
#include "app/CommandLine.h"

#include "app/ProgressLine.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>

namespace app {

namespace {

// The toolkit's own options: those followed by a value, and those standing alone. Either is
// written with one dash or two.
const QStringList& toolkitValueOptions() {
    // Names stand without dashes, as withoutToolkitArguments() compares them after stripping one
    // or two.
    static const QStringList options = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("display"),
        QStringLiteral("geometry"),        QStringLiteral("style"),
        QStringLiteral("stylesheet"),      QStringLiteral("session")};
    return options;
}

const QStringList& toolkitFlags() {
    static const QStringList options = {QStringLiteral("reverse"), QStringLiteral("widgetcount")};
    return options;
}

}  // namespace

CommandLine::CommandLine()
    : help_(QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
            QStringLiteral("Show this help, with the exit statuses, and exit.")),
      version_(QStringList{QStringLiteral("v"), QStringLiteral("version")},
               QStringLiteral("Show the version and exit.")),
      dataDir_(QStringLiteral("data-dir"),
               QStringLiteral("Keep the database and the working copy in <dir> (default: "
                              "$TESSMAR_DATA_DIR, else the per-user data folder)."),
               QStringLiteral("dir")) {
    parser_.setApplicationDescription(
        QStringLiteral("Mark places on a map picture and keep the marks in a database: a local "
                       "file, or a PostgreSQL database shared by a team."));
    parser_.addOption(help_);
    parser_.addOption(version_);
    parser_.addOption(dataDir_);
    parser_.addPositionalArgument(QStringLiteral("picture"),
                                  QStringLiteral("A map picture to open at start."),
                                  QStringLiteral("[picture]"));
}

void CommandLine::add(const OptionGroup& group) {
    group.addTo(parser_);
    groups_.push_back(&group);
}

std::optional<int> CommandLine::parse(const QStringList& arguments, std::FILE* out,
                                      std::FILE* err) {
    // parse() is used rather than process(), which would print errors and exit by itself and needs
    // an application object to exist.
    const bool parsed = parser_.parse(withoutToolkitArguments(arguments));
    // --help and --version answer even beside a mistake, as the user asked for them.
    if (parser_.isSet(help_)) {
        say(out, helpText());
        return 0;
    }
    if (parser_.isSet(version_)) {
        say(out, QStringLiteral("tessmar-map %1\n").arg(QStringLiteral(TESSMAR_VERSION)));
        return 0;
    }
    // The rules in usageError() read the parsed options, so they are asked only when parsing
    // worked; otherwise the parser's own error is told.
    const QString problem = parsed ? usageError() : parser_.errorText();
    if (problem.isEmpty()) {
        return std::nullopt;
    }
    say(err, QStringLiteral("tessmar-map: %1\nTry 'tessmar-map --help' for the options.\n")
                 .arg(problem));
    return 2;
}

QString CommandLine::usageError() const {
    // The first problem found is the one told. A group's own refusal comes before the checks
    // across groups, so --export with a positional picture gets the message of ExportOptions,
    // which points to --picture, and not the general one at the end.
    const QStringList pictures = parser_.positionalArguments();
    if (pictures.size() > 1) {
        return QStringLiteral("One picture can be opened at start; %1 were given (%2).")
            .arg(pictures.size())
            .arg(pictures.join(QStringLiteral(", ")));
    }
    for (const OptionGroup* group : groups_) {
        if (QString problem = group->usageError(parser_); !problem.isEmpty()) {
            return problem;
        }
    }
    // A group claims at most one command, so two entries mean two groups: --export from one and
    // --copy-to from another are refused here. A clash inside one group is left to that group's
    // usageError().
    QStringList commands;
    for (const OptionGroup* group : groups_) {
        if (const std::optional<Command> asked = group->command(parser_)) {
            commands.append(asked->option);
        }
    }
    if (commands.size() > 1) {
        return QStringLiteral("%1 cannot be given together.")
            .arg(commands.join(QStringLiteral(" and ")));
    }
    if (!commands.isEmpty() && !pictures.isEmpty()) {
        return QStringLiteral("%1 opens no window, so no picture %2 either.")
            .arg(commands.first(), pictures.first());
    }
    return {};
}

std::optional<Command> CommandLine::command() const {
    // After a successful parse() at most one group answers, so the order of groups_ does not
    // matter here.
    for (const OptionGroup* group : groups_) {
        if (std::optional<Command> asked = group->command(parser_)) {
            return asked;
        }
    }
    return std::nullopt;
}

Needs CommandLine::needs() const {
    const std::optional<Command> asked = command();
    return asked ? asked->needs : Needs::Window;
}

QString CommandLine::dataDir() const {
    return parser_.value(dataDir_);
}

QString CommandLine::picture() const {
    // value(0) gives an empty string when no picture was named.
    return parser_.positionalArguments().value(0);
}

QString CommandLine::helpText() const {
    QString text = parser_.helpText();
    // The first line names the program as the user types it, wherever it was started from.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString usage = text.left(lineEnd);
    // Finds the space after the program's name, the second one in the line. In "Usage:
    // ./tessmar-map [options]" the first space is at 6, the search starts at 7 and finds 20, so
    // the first 20 characters give way to the fixed name. With no second space the whole line is
    // replaced.
    const qsizetype afterName =
        usage.indexOf(QLatin1Char(' '), usage.indexOf(QLatin1Char(' ')) + 1);
    text.replace(0, afterName < 0 ? lineEnd : afterName, QStringLiteral("Usage: tessmar-map"));
    return text + QLatin1Char('\n') + exitStatusText();
}

QString exitStatusText() {
    return QStringLiteral(
        "Exit status:\n"
        "  0  The window was closed, the command (--export, --import, --list-maps,\n"
        "     --copy-to) was done, or --help or --version answered.\n"
        "  1  The database failed part way through reading the marks of an export;\n"
        "     nothing was written.\n"
        "  2  The command line was wrong (the message says what), the database could\n"
        "     not be opened, or the command was refused or failed; then nothing was\n"
        "     written.\n");
}

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

QStringList withoutToolkitArguments(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // After "--" everything is positional, so the rest is kept even where it looks like a
        // toolkit option, together with the "--" that tells the parser the same.
        if (argument == QLatin1String("--")) {
            kept.append(arguments.mid(i));
            break;
        }
        // The name stays empty for the program's own name at index 0 and for an argument without a
        // dash; neither list holds an empty name, so these are kept.
        QString name;
        if (i > 0 && argument.startsWith(QLatin1Char('-'))) {
            name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        }
        if (toolkitFlags().contains(name)) {
            continue;
        }
        // Of "-style fusion town.png" both -style and fusion go, and town.png stays. As the last
        // argument, with no value after it, the option is kept for the parser to judge.
        if (toolkitValueOptions().contains(name) && i + 1 < arguments.size()) {
            ++i;  // the value goes with it
            continue;
        }
        kept.append(argument);
    }
    return kept;
}

std::unique_ptr<QCoreApplication> makeApplication(Needs needs, int& argc, char* argv[]) {
    switch (needs) {
        case Needs::Nothing:
            return std::make_unique<QCoreApplication>(argc, argv);
        case Needs::Pictures:
            // Drawing pictures needs the toolkit's fonts and painting, not a display, nor
            // widgets.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // The toolkit picks its platform while this object is constructed, so the variable has
            // to be set before.
            return std::make_unique<QGuiApplication>(argc, argv);
        case Needs::Window:
            break;
    }
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace app
