#pragma once

#include "platform/Dialogs.h"
#include "platform/Failure.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

// Dialogs that answer from a script instead of asking anyone. Each queue holds the next
// answers; an empty queue answers "cancel". Every question and message is recorded. Failures
// told to them are recorded as the command boundary shows them: a failure told at once among
// the messages, one noted in the background among the notices.
class ScriptedDialogs final : public platform::Dialogs, public platform::FailureReport {
  public:
    struct Asked {
        QString kind;  // "open", "save" or "print"
        QString title;
        QString filter;
        QString start;
    };

    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    // Called with the printer to set it up (e.g. to print into a PDF); true prints.
    std::deque<std::function<bool(QPrinter&)>> printAnswers;

    // Answers to questions, true for Yes; an empty queue answers No.
    std::deque<bool> askAnswers;
    QStringList questions;
    // Answers to requests for a line of text; nothing cancels, as an empty queue does.
    std::deque<std::optional<QString>> textAnswers;
    QStringList textRequests;  // each request's text, then its proposal after a line break
    QStringList messages;
    QStringList notices;
    std::vector<Asked> asked;

    std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start) override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;
    void message(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text) override;
    std::optional<QString> askText(QWidget* parent, const QString& text,
                                   const QString& start) override;
    void tell(const platform::Failure& failure, const QString& action) override;
    void note(const platform::Failure& failure, const QString& action) override;
};
