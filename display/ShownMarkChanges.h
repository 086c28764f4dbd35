#pragma once

#include "figures/MarkFigure.h"

#include <QPointF>
#include <QString>

namespace shell {
class Form1;
}

namespace display {

// Changes to stored marks made elsewhere (another window, another copy of the program), shown
// on the main window at once, without redrawing the map.

// Takes the mark stored under key off the main window wherever it is shown: its figure drawn
// once more in invert mode, which puts back every pixel under it; its item and area labels (or
// text boxes), hidden; and its line in each of the six columns, so the lines after it move up.
// Gives how many times the window showed it (0 when it did not).
int takeMarkOff(shell::Form1& form, qint64 key);

// Gives the mark stored under key its new item and area wherever the main window shows it: the
// texts of its labels (or text boxes) and of its lines in the item and area columns. Gives how
// many times the window showed it.
int relabelMark(shell::Form1& form, qint64 key, const QString& item, const QString& area);

// Scrolls the map so that a point (in picture units) stands in the middle of its view, as far
// as the scroll bars reach.
void centreOn(shell::Form1& form, QPointF units);

// Flashes a figure on the map for about a second: drawn over itself in invert mode
// kFlashDraws times, kFlashStepMs apart, so the map ends as it was. A flash stops early when
// the picture or its drawing is replaced meanwhile.
inline constexpr int kFlashDraws = 6;
inline constexpr int kFlashStepMs = 180;
void flashFigure(shell::Form1& form, const figures::Figure& figure);

}  // namespace display
