/*
 * Turns key presses into actions by attaching shortcuts to a window. answerKeys creates them as
 * children of the window, so they go when it goes; the other two functions only choose keys and
 * pass it an answer that closes the window or opens a menu.
 */
#include "shell/KeyboardAnswers.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace shell {

void answerKeys(QWidget& window, const QList<QKeySequence>& keys, std::function<void()> answer) {
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, &window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window, answer);
    }
}

void closeOnKeys(QWidget& window, const QList<QKeySequence>& keys) {
    answerKeys(window, keys, [target = QPointer<QWidget>(&window)] {
        if (target) {
            target->close();
        }
    });
}

void openMenusFromKeyboard(QMenuBar& bar, QWidget& window) {
    const QPointer<QMenuBar> menus(&bar);
    const auto open = [menus](QAction* menu) {
        return [menus, menu = QPointer<QAction>(menu)] {
            // Both pointers turn null when their object is deleted, so a late key press does
            // nothing.
            if (menus && menu && menus->isVisible()) {
                menus->setActiveAction(menu);
            }
        };
    };
    const QList<QAction*> titles = bar.actions();
    if (titles.isEmpty()) {
        return;
    }
    answerKeys(window, {QKeySequence(Qt::Key_F10)}, open(titles.first()));
    for (QAction* title : titles) {
        const QString text = title->text();
        if (!text.isEmpty() && text.front().isLetter()) {
            // "File" gives Alt+F. First letters must differ: Qt does not emit activated for a key
            // that two enabled shortcuts share.
            answerKeys(window, {QKeySequence(Qt::ALT | Qt::Key(text.front().toUpper().unicode()))},
                       open(title));
        }
    }
}

}  // namespace shell
