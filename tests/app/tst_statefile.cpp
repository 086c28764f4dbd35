/*
 * Runs the whole program object inside the test process and checks the JSON file that a StateFile
 * keeps about it. A test builds its own Fixture, starts the program with a map path or an empty
 * one, acts on the widgets, then reads the file from disk again. Places in the file are screen
 * rectangles, so the tests take a rectangle's centre and ask the widget, menu or menu bar what
 * lies there. What a command changes is mostly compared at once; what follows later from events,
 * threads or windows is polled with the QTRY macros.
 */
#include "support/Pictures.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "app/StateFile.h"
#include "editor/Form5.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/Form3.h"
#include "ui_form1.h"
#include "ui_form5.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// A file that cannot be opened, or that holds no JSON object, gives an empty object. Lookups in it
// then yield undefined values instead of stopping the test, so a polling check simply tries again.
QJsonObject readState(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// Takes [x, y, width, height] in screen pixels: [10, 20, 100, 30] gives (60, 35). The array is
// const, so an index past its end reads as undefined and counts as 0; a missing entry gives (0,
// 0).
QPoint centreOf(const QJsonValue& geometry) {
    const QJsonArray g = geometry.toArray();
    return QPoint(g[0].toInt() + g[2].toInt() / 2, g[1].toInt() + g[3].toInt() / 2);
}

// The members are built in the order they stand and destroyed in reverse, and that order matters:
// the program uses the dialogs and the folder, and the state file uses the program and the path.
// The state file is also in place before a test calls start(), so the start is covered too.
struct Fixture {
    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program{dialogs, data.folder()};
    QString path = data.filePath(QStringLiteral("state.json"));
    app::StateFile state{program, path};

    QJsonObject read() const { return readState(path); }
};

}  // namespace

// The state file the tests of the real program read: written after every command by an
// observer of the program, with the geometry of what those tests click.
class TestStateFile : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void followsEveryCommand() {
        Fixture f;
        const QString mapPath = f.data.filePath(QStringLiteral("town.png"));
        QVERIFY(testMap(120, 100).save(mapPath));
        f.program.start(mapPath);

        QJsonObject state = f.read();
        // Only the presence of the keys is checked here, and a failure prints the key that is
        // absent.
        for (const char* key :
             {"Text9", "Text11", "Text11Visible", "status", "columns", "controls", "pictureOrigin",
              "pixelsPerUnit", "scaleOrigin", "pictureSize", "markPending", "widgets", "menus",
              "messageBox", "scrollBars", "firstVisibleLines", "windows"}) {
            QVERIFY2(state.contains(QLatin1String(key)), key);
        }
        QCOMPARE(state.value(QStringLiteral("Text9")).toString(), QStringLiteral("town.png"));
        // QVariant compares numbers by value, so these ints match whichever number type the JSON
        // value turns into.
        QCOMPARE(state.value(QStringLiteral("pictureSize")).toVariant().toList(),
                 (QVariantList{120, 100}));
        // A JSON object gives its keys sorted as text, which is why Text14 and Text15 come before
        // Text2.
        QCOMPARE(state.value(QStringLiteral("columns")).toObject().keys(),
                 (QStringList{"Text1", "Text14", "Text15", "Text2", "Text3", "Text4"}));

        // Where the controls are: the centre given lands on the control.
        Ui::Form1& ui = f.program.mainWindow().ui();
        const QJsonObject widgets = state.value(QStringLiteral("widgets")).toObject();
        for (QWidget* widget : std::initializer_list<QWidget*>{ui.Text9, ui.Combo7, ui.Command7,
                                                               ui.Command3, ui.Picture1}) {
            // Entries are keyed by the widget's object name. The rectangle is in screen
            // coordinates, so the centre is mapped back into the widget before the test.
            const QPoint centre = centreOf(widgets.value(widget->objectName()));
            QCOMPARE(widget->rect().contains(widget->mapFromGlobal(centre)), true);
        }
        QMenuBar& bar = *f.program.mainWindow().menuBar();
        // A menu title is an action of the bar and no widget of its own, yet its place stands
        // among the widgets, so the bar is asked which action lies there.
        QCOMPARE(bar.actionAt(bar.mapFromGlobal(centreOf(widgets.value(QStringLiteral("Edit"))))),
                 ui.Edit->menuAction());

        // A command writes the state again.
        ui.Text9->setText(QStringLiteral("typed"));
        ui.Text10->setText(QStringLiteral("kiosk"));
        ui.Command7->click();
        // The test runs no event loop between the click and this read, so the new state has to be
        // on disk by the time click() returns.
        QCOMPARE(f.read().value(QStringLiteral("Text9")).toString(), QStringLiteral("typed"));
    }

    // The Modify Data window's state: shown or not, its boxes, and where its buttons are; the
    // text boxes Refresh Map puts on the picture, and which has the keyboard.
    void followsTheModifyDataWindow() {
        Fixture f;
        const QString mapPath = f.data.filePath(QStringLiteral("town.png"));
        QVERIFY(testMap(300, 200).save(mapPath));
        // The two points come back in the boxes further down: {40, 50} in Text3 and Text4, {80,
        // 90} in Text5 and Text6.
        f.program.store().append({QStringLiteral("hotel"),
                                  QStringLiteral("300m2"),
                                  QStringLiteral("Square"),
                                  QStringLiteral("town.png"),
                                  QStringLiteral("town.png"),
                                  {40, 50},
                                  {80, 90}});
        f.program.start(mapPath);
        // Compared as a QJsonValue, a missing key is undefined and fails; toBool() would have
        // turned it into false.
        QCOMPARE(f.read().value(QStringLiteral("Form5")).toObject().value(QStringLiteral("shown")),
                 QJsonValue(false));

        f.program.mainWindow().ui().Command3->click();
        // Not const, because the polling below assigns it anew on each try. Once that passes,
        // form5 holds the last reading, and the checks of Combo1 and the widgets use that same
        // one.
        QJsonObject form5 = f.read().value(QStringLiteral("Form5")).toObject();
        QCOMPARE(form5.value(QStringLiteral("shown")), QJsonValue(true));
        // The boxes are filled when the store's thread answers, and the state follows.
        QTRY_COMPARE((form5 = f.read().value(QStringLiteral("Form5")).toObject())
                         .value(QStringLiteral("boxes"))
                         .toObject()
                         .toVariantMap(),
                     (QVariantMap{{"Text1", "hotel"},
                                  {"Text2", "300m2"},
                                  {"Text3", "40"},
                                  {"Text4", "50"},
                                  {"Text5", "80"},
                                  {"Text6", "90"}}));
        QCOMPARE(form5.value(QStringLiteral("Combo1")).toString(), QStringLiteral("Select item"));
        Ui::Form5& ui5 = f.program.modifyDataWindow()->ui();
        const QJsonObject widgets = form5.value(QStringLiteral("widgets")).toObject();
        for (QWidget* widget :
             std::initializer_list<QWidget*>{ui5.Command1, ui5.Command4, ui5.Combo1, ui5.Text1}) {
            const QPoint centre = centreOf(widgets.value(widget->objectName()));
            QVERIFY(widget->rect().contains(widget->mapFromGlobal(centre)));
        }

        ui5.Command4->click();  // Refresh Map
        // Both conditions are needed: while the refresh is still waiting, drawing may not have
        // begun, and drawingMarks() alone could then be false too early.
        QTRY_VERIFY(!f.program.refreshWaiting() && !f.program.drawingMarks());
        // Read once, so that the window, the picture's items and the focus below are all checked
        // against the same moment.
        const QJsonObject state = f.read();
        QCOMPARE(state.value(QStringLiteral("Form5")).toObject().value(QStringLiteral("shown")),
                 QJsonValue(false));
        const QJsonArray items = state.value(QStringLiteral("pictureItems")).toArray();
        // The one stored mark gives two items; the first carries its name and has the keyboard.
        QCOMPARE(items.size(), 2);
        const QJsonObject itemBox = items[0].toObject();
        QCOMPARE(itemBox.value(QStringLiteral("kind")).toString(), QStringLiteral("textBox"));
        QCOMPARE(itemBox.value(QStringLiteral("text")).toString(), QStringLiteral("hotel"));
        QCOMPARE(itemBox.value(QStringLiteral("focus")), QJsonValue(true));
        const QPoint centre = centreOf(itemBox.value(QStringLiteral("rect")));
        platform::PictureBox& picture = *f.program.mainWindow().ui().Picture1;
        // Ties the file to the picture: the item found at the written place must be the very one
        // the document says has the focus.
        QCOMPARE(picture.itemAt(picture.mapFromGlobal(centre)),
                 picture.document().items().focusItem());
        // The text of a focused item is edited in a line edit of this name inside the picture box,
        // so the file names that widget.
        QCOMPARE(state.value(QStringLiteral("focus")).toString(),
                 QStringLiteral("pictureItemEditor"));

        // Its close box is no command of the main window, and is seen all the same.
        f.program.mainWindow().ui().Command3->click();
        f.program.modifyDataWindow()->close();
        QTRY_COMPARE(
            f.read().value(QStringLiteral("Form5")).toObject().value(QStringLiteral("shown")),
            QJsonValue(false));
    }

    // An open menu gives each of its items' place by its caption; a closed one none.
    void menuItemsWhileTheMenuIsOpen() {
        Fixture f;
        f.program.start(QString());
        shell::Form1& form = f.program.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QMenu& file = *form.ui().File;
        // Reads the file afresh on each call, which is what lets the QTRY macros see it change.
        // The similar lambdas in the other tests work the same way.
        const auto fileState = [&] {
            return f.read()
                .value(QStringLiteral("menus"))
                .toObject()
                .value(QStringLiteral("File"))
                .toObject();
        };
        QCOMPARE(fileState().value(QStringLiteral("open")).toBool(), false);

        // Making the title the bar's active action opens its menu without a mouse event.
        form.menuBar()->setActiveAction(file.menuAction());
        QTRY_VERIFY(fileState().value(QStringLiteral("open")).toBool());
        const QJsonObject items = fileState().value(QStringLiteral("items")).toObject();
        // Items are keyed by caption, so equal counts also show that no two actions share one: two
        // alike would fall into a single key.
        QCOMPARE(items.size(), file.actions().size());
        for (QAction* item : file.actions()) {
            const QJsonValue geometry = items.value(item->text());
            QVERIFY2(geometry.isArray(), qPrintable(item->text()));
            QCOMPARE(file.actionAt(file.mapFromGlobal(centreOf(geometry))), item);
        }
        QVERIFY(items.contains(QStringLiteral("Open Tessmar Image....")));

        file.hide();
        QTRY_VERIFY(!fileState().value(QStringLiteral("open")).toBool());
        QVERIFY(fileState().value(QStringLiteral("items")).toObject().isEmpty());

        // The menus of a rebuilt window are followed too.
        shell::Form1& rebuilt = f.program.rebuildMainWindow();
        // The earlier references belong to the window before the rebuild, so the menu is now
        // reached through the new one. fileState still serves, as it looks only at the file.
        QVERIFY(QTest::qWaitForWindowExposed(&rebuilt));
        rebuilt.menuBar()->setActiveAction(rebuilt.ui().File->menuAction());
        QTRY_VERIFY(fileState().value(QStringLiteral("open")).toBool());
        rebuilt.ui().File->hide();
    }

    // A message box gives its text and its buttons' places while it is open.
    void messageBoxWhileItIsOpen() {
        Fixture f;
        f.program.start(QString());
        const auto boxState = [&] {
            return f.read().value(QStringLiteral("messageBox")).toObject();
        };
        QCOMPARE(boxState().value(QStringLiteral("open")).toBool(), false);
        // Declared after the fixture, the box is deleted first and leaves its parent then. The
        // other way round, the main window would delete it as its child and the pointer would
        // delete it again.
        auto box =
            std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Tessmar Map"),
                                          QStringLiteral("Cannot open x.png: it is not a "
                                                         "regular file."),
                                          QMessageBox::Ok, &f.program.mainWindow());
        // show() returns at once, unlike exec(), so the test can go on while the box is open.
        box->show();
        QTRY_VERIFY(boxState().value(QStringLiteral("open")).toBool());
        QCOMPARE(boxState().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Tessmar Map"));
        QCOMPARE(boxState().value(QStringLiteral("text")).toString(), box->text());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        const QPoint centre = centreOf(
            boxState().value(QStringLiteral("buttons")).toObject().value(QStringLiteral("OK")));
        QVERIFY(ok->rect().contains(ok->mapFromGlobal(centre)));
        box->hide();
        QTRY_VERIFY(!boxState().value(QStringLiteral("open")).toBool());
    }

    // The scroll bars as they stand, after scrolling too, and the other windows of the
    // program while they open and close, with their buttons' places.
    void scrollBarsAndWindows() {
        Fixture f;
        const QString mapPath = f.data.filePath(QStringLiteral("big.png"));
        QVERIFY(testMap(2000, 1500).save(mapPath));
        f.program.start(mapPath);
        shell::Form1& form = f.program.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto bar = [&](const char* name) {
            return f.read()
                .value(QStringLiteral("scrollBars"))
                .toObject()
                .value(QLatin1String(name))
                .toObject();
        };
        // 2000 picture pixels and a border of 2 on each side make 2004; the map area shows 816 of
        // them, which leaves 1188 to scroll.
        QCOMPARE(bar("HScroll1").value(QStringLiteral("maximum")).toInt(), 2004 - 816);
        QCOMPARE(bar("VScroll1").value(QStringLiteral("pageStep")).toInt(), 616);
        form.ui().VScroll1->setValue(300);
        QCOMPARE(bar("VScroll1").value(QStringLiteral("value")).toInt(), 300);
        const QJsonArray origin = f.read().value(QStringLiteral("pictureOrigin")).toArray();
        // The picture starts 2 pixels inside the box's border, and scrolling by 300 moves it up,
        // so its top stands at 2 - 300 = -298 in the map area.
        QCOMPARE(origin[1].toInt(), form.ui().mapArea->mapToGlobal(QPoint(0, 2 - 300)).y());
        const QJsonObject widgets = f.read().value(QStringLiteral("widgets")).toObject();
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 form.ui().HScroll1, form.ui().VScroll1, form.ui().VScroll2,
                 form.ui().StructuredGraphicsControl1, form.ui().mapArea}) {
            const QPoint centre = centreOf(widgets.value(widget->objectName()));
            QVERIFY2(widget->rect().contains(widget->mapFromGlobal(centre)),
                     qPrintable(widget->objectName()));
        }

        const auto window = [&](const char* name) {
            return f.read()
                .value(QStringLiteral("windows"))
                .toObject()
                .value(QLatin1String(name))
                .toObject();
        };
        QVERIFY(window("Form3").isEmpty());  // not made yet
        form.ui().Exit->trigger();
        QTRY_VERIFY(window("Form3").value(QStringLiteral("visible")).toBool());
        QCOMPARE(window("Form3").value(QStringLiteral("title")).toString(), QStringLiteral("Exit"));
        // The button is found by its object name but listed in the file by its label, so the check
        // below proves that both mean the same button.
        QPushButton* no =
            f.program.exitConfirmation().findChild<QPushButton*>(QStringLiteral("Command2"));
        const QPoint centre = centreOf(window("Form3")
                                           .value(QStringLiteral("buttons"))
                                           .toObject()
                                           .value(QStringLiteral("NO")));
        QVERIFY(no->rect().contains(no->mapFromGlobal(centre)));
        QTest::mouseClick(no, Qt::LeftButton);
        QTRY_VERIFY(!window("Form3").value(QStringLiteral("visible")).toBool());
        form.ui().Calendar->trigger();
        QTRY_VERIFY(window("Form2").value(QStringLiteral("visible")).toBool());
        QCOMPARE(window("Form2").value(QStringLiteral("title")).toString(),
                 QStringLiteral("Calendar"));
    }

    // What a test of the real program waits for instead of sleeping, each written soon after
    // the program took it: typed text, the pointer of a press, a held move and a release (a
    // move with no button held is left out), the window with the keyboard, and a drag from
    // elsewhere while it is over the window.
    void acknowledgesInput() {
        Fixture f;
        f.program.start(QString());
        shell::Form1& form = f.program.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto value = [&](const char* key) { return f.read().value(QLatin1String(key)); };

        form.ui().Combo7->clearEditText();
        QTest::keyClicks(form.ui().Combo7, QStringLiteral("kiosk"));
        QTRY_COMPARE(value("texts").toObject().value(QStringLiteral("Combo7")).toString(),
                     QStringLiteral("kiosk"));

        QWidget& box = *form.ui().Text9;
        // Builds the events by hand so that the held buttons are exactly those given. A move has
        // no button of its own and tells what is held only through `buttons`; a release no longer
        // counts the button let go.
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent mouse(type, at, box.mapToGlobal(at),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(&box, &mouse);
        };
        // The expected entry: the screen position and the held buttons as a number, where
        // Qt::LeftButton is 1 and none is 0.
        const auto pointer = [&](QPoint at, int buttons) {
            const QPoint global = box.mapToGlobal(at);
            return QJsonObject{{QStringLiteral("at"), QJsonArray{global.x(), global.y()}},
                               {QStringLiteral("buttons"), buttons}};
        };
        send(QEvent::MouseButtonPress, QPoint(5, 6), Qt::LeftButton);
        QTRY_COMPARE(value("pointer").toObject(), pointer(QPoint(5, 6), 1));
        send(QEvent::MouseMove, QPoint(9, 7), Qt::LeftButton);
        QTRY_COMPARE(value("pointer").toObject(), pointer(QPoint(9, 7), 1));
        send(QEvent::MouseButtonRelease, QPoint(11, 8), Qt::NoButton);
        QTRY_COMPARE(value("pointer").toObject(), pointer(QPoint(11, 8), 0));
        // This move must leave no trace, which cannot be polled for, since the old value is there
        // from the start. The text typed next serves as a marker: once it is in the file, the move
        // has had its chance, and the pointer must still be at (11, 8).
        send(QEvent::MouseMove, QPoint(20, 9), Qt::NoButton);
        form.ui().Combo8->clearEditText();
        QTest::keyClicks(form.ui().Combo8, QStringLiteral("9"));
        QTRY_COMPARE(value("texts").toObject().value(QStringLiteral("Combo8")).toString(),
                     QStringLiteral("9"));
        QCOMPARE(value("pointer").toObject(), pointer(QPoint(11, 8), 0));

        form.activateWindow();
        QTRY_COMPARE(value("activeWindow").toString(), QStringLiteral("Tessmar Map v1.1"));
        form.ui().Exit->trigger();
        f.program.exitConfirmation().activateWindow();
        QTRY_COMPARE(value("activeWindow").toString(), QStringLiteral("Exit"));

        // Null is not the same as undefined, so the key has to be present even with no drag under
        // way.
        QCOMPARE(value("dragAt"), QJsonValue(QJsonValue::Null));
        // The drag event only points to this data and does not own it, so it has to outlive the
        // event.
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QDragMoveEvent move(QPoint(12, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        // A drag from another program comes to the window on the screen first.
        QWindow& window = *form.windowHandle();
        QApplication::sendEvent(&window, &move);
        const QPoint over = window.mapToGlobal(QPoint(12, 5));
        QTRY_COMPARE(value("dragAt").toArray(), (QJsonArray{over.x(), over.y()}));
        QDragLeaveEvent leave;
        QApplication::sendEvent(&window, &leave);
        QTRY_COMPARE(value("dragAt"), QJsonValue(QJsonValue::Null));
    }
};

// Makes a main() that creates the QApplication and runs the private slots as tests. The class with
// Q_OBJECT stands in a .cpp file, so its moc code is included after it.
QTEST_MAIN(TestStateFile)
#include "tst_statefile.moc"
