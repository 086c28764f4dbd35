#pragma once

#include <QCursor>

namespace editor {

// The Modify Data window's own mouse pointers, 32 x 32 pixels each, drawn at run time. Its
// "Replace with" buttons show the main window's plain pointing hand, and Delete the system's
// no-drop pointer.

// A yellow double arrow pointing left and right; hot spot on its shaft (9, 4).
QCursor leftRightPointer();
// An hourglass; hot spot at its waist (11, 15).
QCursor hourglassPointer();

}  // namespace editor
