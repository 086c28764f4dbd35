/*
 * Qt Test cases that build the secondary windows directly and compare their sizes, texts, flags
 * and painted colours with fixed values, then check the square added to the main window. Each case
 * makes its windows on its own stack, so none is carried into the next case. Sizes and texts are
 * read straight from the constructed form, while colours and screen position are read only once
 * the window has been exposed.
 */
#include "support/ScriptedDialogs.h"

#include "shell/Form1.h"
#include "shell/Form2.h"
#include "shell/Form3.h"
#include "shell/HelpWindow.h"
#include "shell/SecondaryWindows.h"
#include "ui_form1.h"
#include "ui_form2.h"
#include "ui_form3.h"
#include "ui_helpwindow.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include <memory>

namespace {

// The colour a widget shows at a point of its own.
QString colourAt(QWidget& window, QWidget& widget, QPoint at) {
    // The grab includes the child widgets, so the result is what is painted at that point,
    // whichever widget painted it. The mapped point indexes image pixels directly, which matches
    // widget coordinates at a device pixel ratio of 1. QColor::name() gives lower-case #rrggbb, so
    // the expected values must be written that way.
    return window.grab().toImage().pixelColor(widget.mapTo(&window, at)).name();
}

}  // namespace

// The exit confirmation, the calendar and the help window as laid out, and the square that
// the graphics control adds to the main window.
class TestSecondaryWindows : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void exitConfirmationLayout() {
        shell::Form3 form3;
        Ui::Form3& ui = form3.ui();
        QCOMPARE(form3.windowTitle(), QStringLiteral("Exit"));
        QVERIFY(form3.isWindow());
        QCOMPARE(form3.size(), QSize(312, 143));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(form3.minimumSize(), form3.maximumSize());
        const Qt::WindowFlags flags = form3.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);

        const struct {
            QWidget* widget;
            QRect geometry;
            QString text;
        } controls[] = {{ui.Label1, {40, 24, 241, 33}, QStringLiteral("Do you want to quit?")},
                        {ui.Command1, {40, 72, 105, 33}, QStringLiteral("YES")},
                        {ui.Command2, {160, 72, 121, 33}, QStringLiteral("NO")}};
        for (const auto& control : controls) {
            QCOMPARE(control.widget->geometry(), control.geometry);
            // Reading the text as a property lets the label and the buttons share one table of
            // plain QWidget pointers.
            QCOMPARE(control.widget->property("text").toString(), control.text);
            // Each text fits its box.
            const QRect needed = control.widget->fontMetrics().boundingRect(control.text);
            // Both comparisons are strict: in the 241 by 33 label the text may take at most 240 by
            // 32 pixels.
            QVERIFY2(needed.width() < control.geometry.width() &&
                         needed.height() < control.geometry.height(),
                     qPrintable(control.text));
        }

        form3.placeOnScreen();
        form3.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form3));
        // This is the corner of the client area, so a title bar or border added around it does not
        // count.
        QCOMPARE(form3.mapToGlobal(QPoint(0, 0)), QPoint(417, 308));
        QCOMPARE(colourAt(form3, form3, {2, 2}), QStringLiteral("#8080ff"));
        // A point near the bottom right corner of the 241 by 33 label, where it must show the same
        // colour as the form.
        QCOMPARE(colourAt(form3, *ui.Label1, {238, 30}), QStringLiteral("#8080ff"));
        QCOMPARE(colourAt(form3, *ui.Command1, {4, 4}), QStringLiteral("#c0ffc0"));
        QCOMPARE(colourAt(form3, *ui.Command2, {116, 28}), QStringLiteral("#c0ffc0"));
    }

    void calendarLayout() {
        shell::Form2 form2;
        QCOMPARE(form2.windowTitle(), QStringLiteral("Calendar"));
        QVERIFY(form2.isWindow());
        QCOMPARE(form2.size(), QSize(290, 186));
        QVERIFY(form2.minimumSize() != form2.maximumSize());  // sizable
        QCalendarWidget& calendar = *form2.ui().Calendar1;
        QCOMPARE(calendar.geometry(), QRect(0, 0, 289, 185));
        QVERIFY(calendar.isNavigationBarVisible());  // the month and year selectors

        // It opens on today, each time it opens.
        QDate today(2031, 3, 14);
        // The date is captured by reference, so assigning to today below changes what the next
        // showCalendar call is given.
        const shell::DateSource source = [&today] { return today; };
        shell::showCalendar(form2, source);
        QVERIFY(QTest::qWaitForWindowExposed(&form2));
        QCOMPARE(calendar.selectedDate(), today);
        QCOMPARE(calendar.monthShown(), 3);
        QCOMPARE(calendar.yearShown(), 2031);
        // Green where the calendar leaves the window's background to show.
        QCOMPARE(colourAt(form2, form2, {289, 185}), QStringLiteral("#00ff00"));

        // The picked day differs from both values of today, so the checks below can tell a kept
        // selection from a reset one.
        calendar.setSelectedDate(QDate(2031, 7, 1));  // the user picks a day
        today = QDate(2031, 3, 15);
        shell::showCalendar(form2, source);  // shown already: stays as it is
        QCOMPARE(calendar.selectedDate(), QDate(2031, 7, 1));
        // Closing only hides the form, which lives on the stack, so the same object is opened
        // again. It must then drop the picked 1 July, take 15 March from the source and turn its
        // page back to month 3.
        form2.close();
        shell::showCalendar(form2, source);
        QCOMPARE(calendar.selectedDate(), QDate(2031, 3, 15));
        QCOMPARE(calendar.monthShown(), 3);
    }

    // The manual names every menu item, button and window of the program, and tells of the
    // map units and the data folder.
    void manualDescribesTheProgram() {
        shell::HelpWindow help;
        QCOMPARE(help.windowTitle(), QStringLiteral("Tessmar Map manual"));
        const QString manual = help.ui().Manual->toPlainText();
        // The length tells a manual that did not load from one that merely lacks some names.
        QVERIFY(manual.size() > 2000);

        ScriptedDialogs dialogs;
        shell::Form1 form1(dialogs);
        QStringList names;
        for (QAction* title : form1.menuBar()->actions()) {
            // With the word added, the manual must speak of the title as a menu and not just
            // contain it somewhere. Each action of the menu bar must have a menu, since the inner
            // loop dereferences it.
            names << title->text() + QStringLiteral(" menu");
            for (QAction* item : title->menu()->actions()) {
                // A separator has an empty text, which every string contains, so it never counts
                // as missing.
                names << item->text();
            }
        }
        for (QPushButton* button : form1.findChildren<QPushButton*>()) {
            // Spaces around a caption only place it on the button and are not expected in the
            // manual.
            names << button->text().trimmed();
        }
        names << QStringLiteral("Open Database") << QStringLiteral("graphics control");
        shell::Form3 form3;
        names << form3.windowTitle() << form3.ui().Label1->text() << form3.ui().Command1->text()
              << form3.ui().Command2->text();
        names << shell::Form2().windowTitle() << QStringLiteral("Modify Data")
              << QStringLiteral("Map units") << QStringLiteral("data folder")
              << QStringLiteral("(13, 38)") << QStringLiteral("DB1.sqlite")
              << QStringLiteral("--data-dir") << QStringLiteral("TESSMAR_DATA_DIR")
              << QStringLiteral("Shift");
        QStringList missing;
        for (const QString& name : names) {
            // The search is case-sensitive, so the manual must spell each name as the program
            // shows it.
            if (!manual.contains(name)) {
                missing << name;
            }
        }
        QCOMPARE(missing, QStringList());

        // Its links lead within it.
        help.ui().Manual->setSource(QUrl(QStringLiteral("qrc:/help/manual.html#units")));
        QCOMPARE(help.windowTitle(), QStringLiteral("Tessmar Map manual"));
        // Going home must also drop the #units fragment, as the source is compared with the plain
        // manual address.
        help.home();
        QCOMPARE(help.ui().Manual->source(),
                 QUrl(QString::fromLatin1(shell::HelpWindow::kManualUrl)));
    }

    // The control's signal and the adding of the square are checked separately: real mouse clicks
    // test the signal, and addSquare is then called directly.
    void graphicsControlAddsTheSquareOnce() {
        ScriptedDialogs dialogs;
        shell::Form1 form1(dialogs);
        form1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form1));
        // Counted before any click or call, so the later counts are measured against the window as
        // designed.
        const int designCount = form1.controls().count();
        auto* control = form1.ui().StructuredGraphicsControl1;
        QSignalSpy clicks(control, &shell::StructuredGraphicsControl::clicked);
        QTest::mouseClick(control, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QTest::mouseClick(control, Qt::RightButton);
        // The count stays at 1 because a right click must not emit the signal.
        QCOMPARE(clicks.count(), 1);

        // The second pass is the one that proves "once": the count must still be designCount + 1,
        // with a single child of that name.
        for (int click = 0; click < 2; ++click) {
            shell::addSquare(form1);
            QCOMPARE(form1.controls().count(), designCount + 1);
            const QList<QFrame*> squares =
                form1.findChildren<QFrame*>(QString::fromLatin1(shell::kSquareName));
            QCOMPARE(squares.size(), 1);
            QFrame* square = squares.front();
            // On the window's own surface, below every other control.
            QCOMPARE(square->parentWidget(), form1.centralWidget());
            QCOMPARE(square->geometry(), QRect(10, 10, 100, 200));
            QVERIFY(square->isVisible());
            QCOMPARE(square->frameShape(), QFrame::Box);
            QWidget* lowest = nullptr;
            // Qt keeps child widgets in stacking order, lowest first, so the first widget found is
            // the bottom one. Children that are not widgets, such as a layout, give null from the
            // cast and are passed over.
            for (QObject* child : form1.centralWidget()->children()) {
                if ((lowest = qobject_cast<QWidget*>(child))) {
                    break;
                }
            }
            QCOMPARE(lowest, square);
        }
        // The map picture covers it where it lies over it.
        QCOMPARE(form1.centralWidget()->childAt(50, 50), form1.ui().Picture1);
    }
};

// The macro supplies a main with the application object that widgets need. The moc output is
// included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSecondaryWindows)
#include "tst_secondarywindows.moc"
