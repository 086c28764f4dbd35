#include "app/CommandBoundary.h"

#include "app/ProgressLine.h"
#include "platform/Dialogs.h"

#include <QByteArray>

#include <cstdio>
#include <exception>

namespace app {

QString CommandBoundary::failureText(const QString& what, const QString& reason) {
    return QStringLiteral("%1 failed: %2").arg(what, reason);
}

bool CommandBoundary::run(const QString& what, const std::function<void()>& command) noexcept {
    try {
        command();
        return true;
    } catch (const std::exception& error) {
        report(what, QString::fromUtf8(error.what()));
    } catch (...) {
        report(what, QStringLiteral("an unexpected error occurred."));
    }
    return false;
}

void CommandBoundary::report(const QString& what, const QString& reason) noexcept {
    try {
        const QString text = failureText(what, reason);
        try {
            dialogs_.message(parent_ ? parent_() : nullptr, text);
            return;
        } catch (...) {
            // The message box itself failed (out of memory, most likely): the terminal is left.
        }
        say(stderr, QStringLiteral("tessmar-map: %1\n").arg(text));
    } catch (...) {
        std::fputs("tessmar-map: a command failed and could not be reported\n", stderr);
    }
}

}  // namespace app
