#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace app {

// Writes text to a stream at once. On a terminal, the text is first escaped as
// escapedForTerminal says, so that a name from the command line or the database cannot move
// the cursor, change colours or rewrite what the terminal shows.
void say(std::FILE* stream, const QString& text);

// The text with every control character written as an escape ("\x1B" for ESC, "\u009B" for
// a C1 control): all but the line breaks, and a carriage return that starts the text (a
// progress line rewriting itself).
QString escapedForTerminal(const QString& text);

// The one line a long command-line task keeps rewriting to tell how far it is ("Copying marks:
// 500 of 2000"). Written only to a terminal, at most every 100 ms within one stage; a new
// stage and the last step of one are always written, and the last step ends the line.
class ProgressLine {
  public:
    explicit ProgressLine(std::FILE* stream);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const QString& stage, const QString& text, bool last);
    // Ends a line still open, so that what is said next starts a line of its own.
    void end();

  private:
    std::FILE* stream_;
    bool terminal_;
    QString openStage_;  // the stage whose line is open; empty when none is
    QElapsedTimer sinceShown_;
};

}  // namespace app
