#pragma once

#include "shell/Form2.h"

class QWidget;

namespace shell {

class Form1;
class Form3;
class HelpWindow;

// Exit (Ctrl+Q): shows the exit confirmation at its place, without waiting for an answer; the
// main window stays usable. While it is shown already, nothing changes.
void showExitConfirmation(Form3& form3);

// "YES": every window of the program closes, whichever are open, and the program ends. Nothing
// is asked or saved: the marks are stored already.
void endProgram();

// "NO": the main window stays shown and the confirmation is hidden, kept for the next Exit.
void declineExit(QWidget& form1, Form3& form3);

// Calendar: shows the calendar window without waiting; one that was not shown opens on today.
void showCalendar(Form2& form2, const DateSource& today);

// Help: shows the program's manual without waiting.
void showHelp(HelpWindow& help);

// The name of the shape a click on the graphics control adds.
inline constexpr const char* kSquareName = "square";

// A click on the graphics control: the shape "square" on the main window's own surface, below
// every other control, at 10, 10 and 100 x 200 pixels, shown. Once it is there, a further click
// does nothing.
void addSquare(Form1& form1);

}  // namespace shell
