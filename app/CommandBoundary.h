#pragma once

#include "platform/Failure.h"

#include <QString>

#include <functional>

class QWidget;

namespace platform {
class Dialogs;
}

namespace app {

// Every command of the user runs through here: an exception that a command lets out, of any
// kind, ends that command with a message naming it ("Open Image failed.", then which file or
// server and why, then what to do), and the program goes on. Nothing thrown gets past run().
// The layers below hand their other failures here too (platform::FailureReport): those of
// something the user just did are told in a message box, those of work in the background in
// the main window's status line and on the terminal, never in a box of their own.
class CommandBoundary final : public platform::FailureReport {
  public:
    // `parent` gives the window the message belongs to (the main window of the moment).
    CommandBoundary(platform::Dialogs& dialogs, std::function<QWidget*()> parent)
        : dialogs_(dialogs), parent_(std::move(parent)) {}

    // Runs `command`, named `what` in a message if it fails. True when it ran to its end.
    bool run(const QString& what, const std::function<void()>& command) noexcept;

    // What a message says could not be done when the command `what` failed.
    static QString failedAction(const QString& what);
    // The failure told for an exception that is no platform::Failure: the program's own error.
    static platform::Failure unexpected(const QString& reason);

    void tell(const platform::Failure& failure, const QString& action) noexcept override;
    void note(const platform::Failure& failure, const QString& action) noexcept override;

  private:
    platform::Dialogs& dialogs_;
    std::function<QWidget*()> parent_;
};

}  // namespace app
