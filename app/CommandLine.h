#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

class QCoreApplication;

namespace app {

// What a run needs from the desktop, least first: nothing (a command that reads and writes
// files), pictures drawn without a display, or the window on a display.
enum class Needs { Nothing, Pictures, Window };

// A command the command line asks for instead of the window, such as --export: the option
// that names it (with its dashes, for messages) and what it needs.
struct Command {
    QString option;
    Needs needs = Needs::Window;
};

// One group of the command line's options (the database, the export, ...). The command line
// asks each group for its options, then, once parsed and before any application object or
// display exists, whether they were given wrong and whether they ask for a command.
//
// To add an option: add it in a group's addTo (or a new group, added to the command line in
// main), refuse a wrong combination in its usageError, and claim a command when it runs one.
// Anything that needs a file, a database or a display is done later, in the group's run.
class OptionGroup {
  public:
    OptionGroup() = default;
    OptionGroup(const OptionGroup&) = delete;
    OptionGroup& operator=(const OptionGroup&) = delete;
    virtual ~OptionGroup() = default;

    virtual void addTo(QCommandLineParser& parser) const = 0;
    // Why the parsed options of this group cannot run, as one sentence; empty when they can.
    // Looks at the options alone: no file, no database, no display.
    virtual QString usageError(const QCommandLineParser& parser) const = 0;
    // The command these options ask for; nothing when they only change how the window (or
    // another group's command) works.
    virtual std::optional<Command> command(const QCommandLineParser& parser) const = 0;
};

// The program's command line: --help, --version, --data-dir and the picture to open, and the
// options of the groups added to it. Parsed and checked before anything needs a display.
class CommandLine {
  public:
    CommandLine();

    // Adds a group's options; the group outlives the command line.
    void add(const OptionGroup& group);

    // Parses and checks arguments (the program's own name first). Nothing when the program
    // goes on; else the exit status: 0 after --help or --version were answered on out, 2 after
    // a usage error was told on err.
    std::optional<int> parse(const QStringList& arguments, std::FILE* out, std::FILE* err);

    // After parse: the parsed options, the command asked for (nothing for the window), what
    // the run needs, the --data-dir value and the picture to open at start.
    const QCommandLineParser& parser() const { return parser_; }
    std::optional<Command> command() const;
    Needs needs() const;
    QString dataDir() const;
    QString picture() const;

    // The text --help prints, also the source of the manual page.
    QString helpText() const;

  private:
    QString usageError() const;

    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QCommandLineOption dataDir_;
    std::vector<const OptionGroup*> groups_;
};

// The arguments of main() as texts, in the local encoding.
QStringList argumentsOf(int argc, char* argv[]);

// The arguments the toolkit reads itself (-platform NAME, -style NAME, -reverse, ...), which
// the application object takes out of argv; the command line leaves them to it.
QStringList withoutToolkitArguments(const QStringList& arguments);

// The application object a run needs: a plain one for Nothing, one drawing without a display
// for Pictures, one on the display for Window. argc and argv must outlive it.
std::unique_ptr<QCoreApplication> makeApplication(Needs needs, int& argc, char* argv[]);

// The exit statuses, as --help lists them.
QString exitStatusText();

}  // namespace app
