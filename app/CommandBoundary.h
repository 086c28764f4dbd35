#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace platform {
class Dialogs;
}

namespace app {

// Every command of the user runs through here: an exception that a command lets out, of any
// kind, ends that command with a message naming it ("Open Image failed: ..."), and the program
// goes on. Nothing thrown gets past run().
class CommandBoundary {
  public:
    // `parent` gives the window the message belongs to (the main window of the moment).
    CommandBoundary(platform::Dialogs& dialogs, std::function<QWidget*()> parent)
        : dialogs_(dialogs), parent_(std::move(parent)) {}

    // Runs `command`, named `what` in a message if it fails. True when it ran to its end.
    bool run(const QString& what, const std::function<void()>& command) noexcept;

    // The text of the message for a command that failed for `reason`.
    static QString failureText(const QString& what, const QString& reason);

  private:
    void report(const QString& what, const QString& reason) noexcept;

    platform::Dialogs& dialogs_;
    std::function<QWidget*()> parent_;
};

}  // namespace app
