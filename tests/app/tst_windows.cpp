#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "shell/Form1.h"
#include "shell/Form3.h"
#include "shell/HelpWindow.h"
#include "shell/SecondaryWindows.h"
#include "ui_form1.h"
#include "ui_form2.h"
#include "ui_form3.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

const QDate kToday(2030, 5, 17);

struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program{dialogs, data.folder(),
                         app::Program::Sources{
                             shell::systemPointer(),
                             shell::systemTime(),
                             [] { return kToday; },
                         }};
    Fixture() { program.start(QString()); }
    Ui::Form1& ui() { return program.mainWindow().ui(); }
    // Ctrl+Q in the main window, which has the keyboard.
    bool ctrlQ() {
        program.mainWindow().activateWindow();
        if (!QTest::qWaitForWindowActive(&program.mainWindow())) {
            return false;
        }
        QTest::keyClick(&program.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        return true;
    }
    QList<QWidget*> shownWindows() const {
        QList<QWidget*> shown;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                shown << window;
            }
        }
        return shown;
    }
};

// A window of the kind other commands open (the data editor, say), here one that would rather
// not be closed; it counts the requests.
class StubbornWindow : public QWidget {
  public:
    int asked = 0;

  protected:
    void closeEvent(QCloseEvent* event) override {
        ++asked;
        event->ignore();
    }
};

}  // namespace

// Exit, Calendar, Help and the graphics control in the program: windows of their own, owned by
// the program, shown without blocking the main window.
class TestWindows : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void exitNoExitShowsTheSameWindow() {
        Fixture f;
        QVERIFY(f.ctrlQ());
        shell::Form3* form3 = &f.program.exitConfirmation();
        QVERIFY(form3->isVisible());
        QCOMPARE(form3->windowTitle(), QStringLiteral("Exit"));
        QCOMPARE(form3->mapToGlobal(QPoint(0, 0)), shell::Form3::kPlace);
        QVERIFY(form3->parentWidget() == nullptr);
        // The main window stays usable.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(f.program.mainWindow().isVisible());

        // Ctrl+Q while it is shown changes nothing.
        const QList<QWidget*> shown = f.shownWindows();
        form3->move(form3->pos() + QPoint(5, 0));  // as the user may have moved it
        const QPoint place = form3->pos();
        QVERIFY(f.ctrlQ());
        QCOMPARE(f.shownWindows(), shown);
        QCOMPARE(form3->pos(), place);
        QCOMPARE(&f.program.exitConfirmation(), form3);

        QTest::mouseClick(form3->ui().Command2, Qt::LeftButton);  // NO
        QVERIFY(form3->isHidden());
        QVERIFY(f.program.mainWindow().isVisible());
        f.ui().Exit->trigger();
        QCOMPARE(&f.program.exitConfirmation(), form3);
        QVERIFY(form3->isVisible());
        QCOMPARE(form3->mapToGlobal(QPoint(0, 0)), shell::Form3::kPlace);
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    void calendarAndHelpOpenBesideTheMainWindow() {
        Fixture f;
        f.ui().Calendar->trigger();
        shell::Form2& form2 = f.program.calendarWindow();
        QVERIFY(form2.isVisible());
        QCOMPARE(form2.windowTitle(), QStringLiteral("Calendar"));
        QCOMPARE(form2.ui().Calendar1->selectedDate(), kToday);

        f.ui().Help->trigger();
        shell::HelpWindow& help = f.program.helpWindow();
        QVERIFY(help.isVisible());
        QCOMPARE(help.windowTitle(), QStringLiteral("Tessmar Map manual"));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(f.program.mainWindow().isVisible());
        QCOMPARE(f.program.secondaryWindows().size(), 2);  // Exit is not made until asked for
    }

    // The other windows are the program's, not the main window's: a rebuild leaves them, and
    // the new main window reaches the same ones.
    void rebuildLeavesTheWindowsAlone() {
        Fixture f;
        f.ui().Calendar->trigger();
        f.ui().Exit->trigger();
        QPointer<QWidget> form2 = &f.program.calendarWindow();
        QPointer<QWidget> form3 = &f.program.exitConfirmation();
        f.program.rebuildMainWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form2 && form2->isVisible());
        QVERIFY(form3 && form3->isVisible());
        QTest::mouseClick(f.program.exitConfirmation().ui().Command2, Qt::LeftButton);
        QVERIFY(form3->isHidden());
        QVERIFY(f.program.mainWindow().isVisible());
        f.ui().Exit->trigger();
        QCOMPARE(&f.program.exitConfirmation(), form3.data());
        QVERIFY(form3->isVisible());
    }

    void secondClickOnTheGraphicsControlIsHarmless() {
        Fixture f;
        QWidget* control = f.ui().StructuredGraphicsControl1;
        QVERIFY(control->isVisible());
        const int count = f.program.mainWindow().controls().count();
        QTest::mouseClick(control, Qt::LeftButton);
        QTest::mouseClick(control, Qt::LeftButton);
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.program.mainWindow().controls().count(), count + 1);
        QCOMPARE(f.program.mainWindow()
                     .findChildren<QFrame*>(QString::fromLatin1(shell::kSquareName))
                     .size(),
                 1);
    }

    // Last: it ends the event loop of the test program as it ends the program.
    void yesEndsTheProgramWhateverWindowsAreOpen() {
        Fixture f;
        f.ui().Calendar->trigger();
        f.ui().Help->trigger();
        StubbornWindow editor;
        editor.setWindowTitle(QStringLiteral("Modify Data"));
        editor.show();
        StubbornWindow other;
        other.show();
        f.ui().Exit->trigger();
        QVERIFY(f.program.exitConfirmation().isVisible());

        QTimer::singleShot(0, this, [&] {
            QTest::mouseClick(f.program.exitConfirmation().ui().Command1, Qt::LeftButton);  // YES
        });
        QTimer guard;
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        // Every window was asked to close, and those that would are closed; the program ended
        // all the same.
        QCOMPARE(editor.asked, 1);
        QCOMPARE(other.asked, 1);
        QList<QWidget*> stayed = f.shownWindows();
        std::sort(stayed.begin(), stayed.end());
        QList<QWidget*> stubborn{&editor, &other};
        std::sort(stubborn.begin(), stubborn.end());
        QCOMPARE(stayed, stubborn);
        QVERIFY(f.dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
