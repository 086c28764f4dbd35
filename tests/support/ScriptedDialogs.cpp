/*
 * Each dialog call records its request and then takes the front answer from the queue for its
 * kind, so a test fills the queues before the code runs and reads the records afterwards. Messages
 * and failures are recorded without needing an answer.
 */
#include "ScriptedDialogs.h"

namespace {
// Gives `none` for an empty queue; otherwise an answer is used up by the call, so a repeated
// question needs a second entry.
template <typename T>
T next(std::deque<T>& queue, T none) {
    if (queue.empty()) {
        return none;
    }
    T answer = queue.front();
    queue.pop_front();
    return answer;
}
}  // namespace

std::optional<QString> ScriptedDialogs::openFile(QWidget*, const QString& title,
                                                 const QString& filter, const QString& start) {
    asked.push_back({QStringLiteral("open"), title, filter, start});
    return next(openAnswers, std::optional<QString>{});
}

std::optional<QString> ScriptedDialogs::saveFile(QWidget*, const QString& title,
                                                 const QString& filter, const QString& start) {
    asked.push_back({QStringLiteral("save"), title, filter, start});
    return next(saveAnswers, std::optional<QString>{});
}

bool ScriptedDialogs::choosePrinter(QWidget*, QPrinter& printer) {
    asked.push_back({QStringLiteral("print"), {}, {}, {}});
    auto answer = next(printAnswers, std::function<bool(QPrinter&)>{});
    // An empty function, whether queued or from an exhausted queue, cancels; calling it would
    // throw std::bad_function_call.
    return answer ? answer(printer) : false;
}

void ScriptedDialogs::tell(const platform::Failure& failure, const QString& action) {
    messages << platform::failureMessage(failure, action);
}

void ScriptedDialogs::note(const platform::Failure& failure, const QString& action) {
    notices << platform::failureLine(failure, action);
}

void ScriptedDialogs::message(QWidget*, const QString& text) {
    messages << text;
}

bool ScriptedDialogs::ask(QWidget*, const QString& text) {
    questions << text;
    return next(askAnswers, false);
}

std::optional<QString> ScriptedDialogs::askText(QWidget*, const QString& text,
                                                const QString& start) {
    // Text "Name?" with proposal "A1" is recorded as "Name?", a line break and "A1".
    textRequests << text + QLatin1Char('\n') + start;
    return next(textAnswers, std::optional<QString>{});
}
