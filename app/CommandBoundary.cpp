/*
 * Turns what a user's command throws into a report, and reports the failures that other layers
 * hand over. run() calls the command and passes a caught failure to tell(), wrapping an exception
 * of another type in unexpected() first. tell() tries a message box and falls back to the
 * terminal, while note() uses the status line and the terminal. When even those fail, a fixed text
 * goes to stderr, for which no string has to be built.
 */
#include "app/CommandBoundary.h"

#include "app/ProgressLine.h"
#include "platform/Dialogs.h"

#include <QMainWindow>
#include <QStatusBar>

#include <cstdio>
#include <exception>

namespace app {

QString CommandBoundary::failedAction(const QString& what) {
    return QStringLiteral("%1 failed").arg(what);
}

platform::Failure CommandBoundary::unexpected(const QString& reason) {
    return platform::Failure(QStringLiteral("The program"),
                             reason.isEmpty()
                                 ? QStringLiteral("met an error it did not expect")
                                 : QStringLiteral("met an error it did not expect: %1").arg(reason),
                             platform::Remedy::ReportIt);
}

bool CommandBoundary::run(const QString& what, const std::function<void()>& command) noexcept {
    try {
        command();
        return true;
    } catch (const platform::Failure& failure) {
        tell(failure, failedAction(what));
    } catch (const std::exception& error) {
        // tell() lets nothing out, but building its arguments allocates and can throw; run() is
        // noexcept, so an exception leaving this handler would end the program.
        try {
            tell(unexpected(QString::fromUtf8(error.what())), failedAction(what));
        } catch (...) {
            std::fputs("tessmar-map: a command failed and could not be reported\n", stderr);
        }
    } catch (...) {
        try {
            tell(unexpected(QString()), failedAction(what));
        } catch (...) {
            std::fputs("tessmar-map: a command failed and could not be reported\n", stderr);
        }
    }
    return false;
}

void CommandBoundary::tell(const platform::Failure& failure, const QString& action) noexcept {
    try {
        // The inner try covers the box alone: success returns, and a failure there falls through
        // to say(), whose own failure the outer catch takes.
        try {
            dialogs_.message(parent_ ? parent_() : nullptr,
                             platform::failureMessage(failure, action));
            return;
        } catch (...) {
            // The message box itself failed (out of memory, most likely): the terminal is left.
        }
        say(stderr,
            QStringLiteral("tessmar-map: %1\n").arg(platform::failureLine(failure, action)));
    } catch (...) {
        std::fputs("tessmar-map: a command failed and could not be reported\n", stderr);
    }
}

void CommandBoundary::note(const platform::Failure& failure, const QString& action) noexcept {
    try {
        // One line serves both places. When parent_ gives no QMainWindow the status line is
        // skipped and stderr alone gets it.
        const QString line = platform::failureLine(failure, action);
        // The status line stays until something else is shown there; the terminal keeps it.
        if (auto* window = qobject_cast<QMainWindow*>(parent_ ? parent_() : nullptr)) {
            window->statusBar()->showMessage(line);
        }
        say(stderr, QStringLiteral("tessmar-map: %1\n").arg(line));
    } catch (...) {
        std::fputs("tessmar-map: a failure in the background could not be reported\n", stderr);
    }
}

}  // namespace app
