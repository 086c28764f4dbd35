// The program from the keyboard: the shortcuts of the menus' commands, the menus opened with F10
// and Alt with a title's first letter, the keys that close or answer the windows of their own, and
// the Tab order, which leaves out the columns' read-only headings.

#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "editor/Form5.h"
#include "shell/Form3.h"
#include "shell/HelpWindow.h"
#include "ui_form1.h"
#include "ui_form3.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program{dialogs, data.folder()};
    Fixture() {
        program.start(QString());
        activate(program.mainWindow());
    }
    Ui::Form1& ui() { return program.mainWindow().ui(); }
    static void activate(QWidget& window) {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    // A key pressed where the window's keyboard is.
    static void press(QWidget& window, QKeyCombination key) {
        QWidget* focus = window.focusWidget() ? window.focusWidget() : &window;
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
    }
};

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void shortcutsRunTheirCommands();
    void menusOpenFromTheKeyboard_data();
    void menusOpenFromTheKeyboard();
    void keysCloseOrAnswerTheOtherWindows();
    void tabSkipsTheHeadings();
};

void TestKeyboard::shortcutsRunTheirCommands() {
    Fixture f;
    QWidget& window = f.program.mainWindow();
    Fixture::press(window, QKeyCombination(Qt::CTRL, Qt::Key_O));
    Fixture::press(window, QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_O));
    QCOMPARE(f.dialogs.asked.size(), std::size_t(2));
    QCOMPARE(f.dialogs.asked[0].kind, QStringLiteral("open"));
    QCOMPARE(f.dialogs.asked[1].kind, QStringLiteral("open"));
    bool printAsked = false;
    f.dialogs.printAnswers.push_back([&](QPrinter&) {
        printAsked = true;
        return false;
    });
    Fixture::press(window, QKeyCombination(Qt::CTRL, Qt::Key_P));
    QVERIFY(printAsked);
    Fixture::press(window, QKeyCombination(Qt::Key_F1));
    QVERIFY(f.program.helpWindow().isVisible());
}

void TestKeyboard::menusOpenFromTheKeyboard_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("menu");
    QTest::newRow("F10") << QKeyCombination(Qt::Key_F10) << QStringLiteral("File");
    QTest::newRow("Alt+F") << QKeyCombination(Qt::ALT, Qt::Key_F) << QStringLiteral("File");
    QTest::newRow("Alt+E") << QKeyCombination(Qt::ALT, Qt::Key_E) << QStringLiteral("Edit");
    QTest::newRow("Alt+A") << QKeyCombination(Qt::ALT, Qt::Key_A) << QStringLiteral("About");
}

void TestKeyboard::menusOpenFromTheKeyboard() {
    QFETCH(QKeyCombination, key);
    QFETCH(QString, menu);
    Fixture f;
    Fixture::press(f.program.mainWindow(), key);
    QMenu* opened = f.program.mainWindow().findChild<QMenu*>(menu);
    QVERIFY(opened);
    QTRY_VERIFY(opened->isVisible());
    for (QMenu* other : f.ui().menubar->findChildren<QMenu*>()) {
        QCOMPARE(other->isVisible(), other == opened);
    }
    // The titles keep their text: no letter is marked in them.
    QStringList titles;
    for (QAction* title : f.ui().menubar->actions()) {
        titles << title->text();
    }
    QCOMPARE(titles, (QStringList{QStringLiteral("File"), QStringLiteral("Edit"),
                                  QStringLiteral("About")}));
    QTest::keyClick(opened, Qt::Key_Escape);
    QTRY_VERIFY(!opened->isVisible());
}

void TestKeyboard::keysCloseOrAnswerTheOtherWindows() {
    Fixture f;
    // Help: Escape, and Ctrl+W.
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL, Qt::Key_W)}) {
        f.ui().Help->trigger();
        shell::HelpWindow& help = f.program.helpWindow();
        Fixture::activate(help);
        Fixture::press(help, key);
        QVERIFY2(!help.isVisible(), qPrintable(QKeySequence(key).toString()));
    }
    // Calendar and Modify Data: Escape.
    f.ui().Calendar->trigger();
    QWidget& calendar = f.program.calendarWindow();
    Fixture::activate(calendar);
    Fixture::press(calendar, QKeyCombination(Qt::Key_Escape));
    QVERIFY(!calendar.isVisible());
    QTest::mouseClick(f.ui().Command3, Qt::LeftButton);  // Change Data on Map
    QVERIFY(f.program.modifyDataWindow());
    editor::Form5& modifyData = *f.program.modifyDataWindow();
    QVERIFY(modifyData.isVisible());
    Fixture::activate(modifyData);
    Fixture::press(modifyData, QKeyCombination(Qt::Key_Escape));
    QVERIFY(!modifyData.isVisible());

    // Exit: Escape answers "NO", with the keyboard on "YES" too.
    f.ui().Exit->trigger();
    shell::Form3& exit = f.program.exitConfirmation();
    Fixture::activate(exit);
    exit.ui().Command1->setFocus();
    Fixture::press(exit, QKeyCombination(Qt::Key_Escape));
    QVERIFY(!exit.isVisible());
    QVERIFY(f.program.mainWindow().isVisible());
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestKeyboard::tabSkipsTheHeadings() {
    Fixture f;
    Ui::Form1& ui = f.ui();
    ui.Text9->setFocus();
    QList<QWidget*> reached;
    for (int i = 0; i < 60 && !reached.contains(QApplication::focusWidget()); ++i) {
        reached << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* heading : {ui.Text5, ui.Text6, ui.Text7, ui.Text8, ui.Text12, ui.Text13}) {
        QVERIFY2(!reached.contains(heading), qPrintable(heading->objectName()));
    }
    // The rest of the window is there: the map, the boxes and the buttons.
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui.Picture1, ui.Text9, ui.Text10, ui.Command7, ui.Command3,
                                         ui.Command12, ui.Command2, ui.Command1}) {
        QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
    }
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
