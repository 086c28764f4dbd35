#pragma once

#include <QCursor>

namespace shell {

// The main window's own mouse pointers, 32 x 32 pixels each, drawn at run time.

// A pointing hand with a red ring on its palm; hot spot at the finger tip (12, 1).
QCursor changeDataPointer();
// A double arrow from lower left to upper right; hot spot in its middle (16, 16).
QCursor zoomPointer();
// A plain pointing hand; hot spot at the finger tip (12, 1).
QCursor handPointer();

}  // namespace shell
