#pragma once

#include <QKeySequence>
#include <QList>

#include <functional>

class QMenuBar;
class QWidget;

namespace shell {

// Keys that answer a window of its own while it has the keyboard: each of keys runs answer, as
// a click on the button it stands for would. Nothing else about the window changes.
void answerKeys(QWidget& window, const QList<QKeySequence>& keys, std::function<void()> answer);

// Escape (and further keys, such as Ctrl+W) closes the window as its close box does.
void closeOnKeys(QWidget& window, const QList<QKeySequence>& keys = {QKeySequence(Qt::Key_Escape)});

// The menus of bar open from the keyboard of window: F10 opens the first one, Alt with the
// first letter of a menu's title opens that one. The titles stay as they are (no underlined
// letter is added to them).
void openMenusFromKeyboard(QMenuBar& bar, QWidget& window);

}  // namespace shell
