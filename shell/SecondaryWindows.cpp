#include "shell/SecondaryWindows.h"

#include "shell/Form1.h"
#include "shell/Form3.h"
#include "shell/HelpWindow.h"
#include "ui_form2.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QPointer>

namespace shell {

namespace {

// Shows a window of its own in front, unless it is shown already.
bool bringUp(QWidget& window) {
    if (window.isVisible()) {
        return false;
    }
    window.show();
    window.raise();
    window.activateWindow();
    return true;
}

}  // namespace

void showExitConfirmation(Form3& form3) {
    if (form3.isVisible()) {
        return;
    }
    form3.placeOnScreen();
    bringUp(form3);
}

void endProgram() {
    // Every top-level window, also those that other commands opened, each on its own: one that
    // would rather stay open keeps neither the others open nor the program running.
    const QWidgetList windows = QApplication::topLevelWidgets();
    const QList<QPointer<QWidget>> all(windows.begin(), windows.end());
    for (const QPointer<QWidget>& window : all) {
        if (window && window->isVisible()) {
            window->close();  // one deleted as it closes leaves its pointer empty
        }
    }
    QCoreApplication::exit(0);
}

void declineExit(QWidget& form1, Form3& form3) {
    form1.show();
    form3.hide();
}

void showCalendar(Form2& form2, const DateSource& today) {
    if (form2.isVisible()) {
        return;
    }
    const QDate date = today();
    form2.ui().Calendar1->setSelectedDate(date);
    form2.ui().Calendar1->setCurrentPage(date.year(), date.month());
    bringUp(form2);
}

void showHelp(HelpWindow& help) {
    if (!help.isVisible()) {
        help.home();
    }
    bringUp(help);
}

void addSquare(Form1& form1) {
    const QString name = QString::fromLatin1(kSquareName);
    if (form1.controls().contains(name)) {
        return;
    }
    // The main window's units are pixels in this program.
    QWidget* surface = form1.centralWidget();
    auto* square =
        qobject_cast<QWidget*>(form1.controls().add(QStringLiteral("VB.Shape"), name, surface));
    square->setGeometry(10, 10, 100, 200);  // the shape's place and size in the original layout
    square->lower();
    square->show();
}

}  // namespace shell
