/*
 * Writes a JSON snapshot of what the program shows on the screen to a file, for a test to read.
 * The end of a command writes it directly; input, windows showing or hiding, drags and the store
 * thread's answers go through writeSoon, which folds a burst of them into one write. Each write
 * gathers the state afresh from the windows, through one helper for each part of the screen. Only
 * the last pointer position and the drag position are remembered between writes, since an event
 * filter on the application sees them just as they pass.
 */
#include "app/StateFile.h"

#include "app/Program.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "platform/ReplacingFile.h"
#include "shell/Form1.h"
#include "ui_form1.h"
#include "ui_form5.h"
#include "ui_markswindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QWindow>

namespace app {

namespace {

// The rectangle is in the widget's own coordinates and comes out as [x, y, width, height] on the
// screen. With the widget's corner at (100, 50), a rectangle at (10, 5) of 80 by 20 gives [110,
// 55, 80, 20]. Callers must pass the widget the rectangle is measured in, which for a table's rows
// is its viewport.
QJsonArray onScreen(const QWidget& widget, const QRect& rect) {
    const QPoint topLeft = widget.mapToGlobal(rect.topLeft());
    return QJsonArray{topLeft.x(), topLeft.y(), rect.width(), rect.height()};
}

// A caption as shown, without the '&' that marks its shortcut letter.
QString shownCaption(QString text) {
    // The text is taken by value, so the caller's caption keeps its shortcut mark: "&Open" becomes
    // "Open" only in the copy.
    return text.remove(QLatin1Char('&'));
}

// Climbs the parent chain starting at the object itself, so the root counts as within itself, and
// a null object is within nothing. This is how a submenu several levels down is still found to
// belong to the main window.
bool isWithin(const QObject* object, const QObject* root) {
    for (; object; object = object->parent()) {
        if (object == root) {
            return true;
        }
    }
    return false;
}

QJsonObject menusOf(shell::Form1& form) {
    QJsonObject menus;
    // Goes through the titles of the menu bar only. A submenu appears as an item of its parent
    // menu, but its own items are not listed.
    for (QAction* title : form.menuBar()->actions()) {
        QMenu* menu = title->menu();
        if (!menu) {
            continue;
        }
        QJsonObject items;
        // A closed menu is reported with empty items, because its entries have no place on the
        // screen to aim at.
        if (menu->isVisible()) {
            for (QAction* item : menu->actions()) {
                if (!item->isSeparator() && item->isVisible()) {
                    // Items are keyed by caption, so of two with the same caption the later one
                    // stands.
                    items.insert(shownCaption(item->text()),
                                 onScreen(*menu, menu->actionGeometry(item)));
                }
            }
        }
        menus.insert(menu->objectName(), QJsonObject{{QStringLiteral("open"), menu->isVisible()},
                                                     {QStringLiteral("items"), items}});
    }
    return menus;
}

QJsonObject messageBox() {
    // Qt lists every top-level window of the program here, including message boxes that are
    // hidden. The first visible one found is reported and the rest are passed over, so with two
    // open at once only one appears in the state.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box || !box->isVisible()) {
            continue;
        }
        QJsonObject buttons;
        for (QAbstractButton* button : box->buttons()) {
            buttons.insert(shownCaption(button->text()), onScreen(*button, button->rect()));
        }
        return QJsonObject{{QStringLiteral("open"), true},
                           {QStringLiteral("title"), box->windowTitle()},
                           {QStringLiteral("text"), box->text()},
                           {QStringLiteral("buttons"), buttons}};
    }
    return QJsonObject{{QStringLiteral("open"), false}};
}

// The Modify Data window: whether it shows, its six boxes, its status line and where its
// controls are on the screen.
QJsonObject modifyData(const editor::Form5* form) {
    // Without a window, "shown" is the only key; a reader must look at it before asking for the
    // others. A window that is loaded but hidden gives all the keys, with "shown" false.
    if (!form) {
        return QJsonObject{{QStringLiteral("shown"), false}};
    }
    // The cast serves only to reach the controls; nothing is changed through it.
    const Ui::Form5& ui = const_cast<editor::Form5*>(form)->ui();
    QJsonObject boxes;
    for (const QLineEdit* box : {ui.Text1, ui.Text2, ui.Text3, ui.Text4, ui.Text5, ui.Text6}) {
        boxes.insert(box->objectName(), box->text());
    }
    QJsonObject widgets;
    // The list's type is spelled out because buttons, combo boxes and line edits are pointers of
    // different classes, from which a bare braced list could not deduce a common one.
    for (const QWidget* widget : std::initializer_list<const QWidget*>{
             ui.Command1, ui.Command2, ui.Command3, ui.Command4, ui.Command5, ui.Command6,
             ui.Combo1, ui.Combo2, ui.Text1, ui.Text2}) {
        widgets.insert(widget->objectName(), onScreen(*widget, widget->rect()));
    }
    return QJsonObject{{QStringLiteral("shown"), form->isVisible()},
                       {QStringLiteral("boxes"), boxes},
                       {QStringLiteral("Combo1"), ui.Combo1->currentText()},
                       {QStringLiteral("Combo2"), ui.Combo2->currentText()},
                       {QStringLiteral("status"), ui.statusLine->text()},
                       {QStringLiteral("widgets"), widgets}};
}

// The Marks window: whether it shows, the map chosen (empty for all maps), the filter, the
// number of rows, the keys of the marks selected and the status line.
QJsonObject marksWindow(editor::MarksWindow* window) {
    if (!window) {
        return QJsonObject{{QStringLiteral("shown"), false}};
    }
    QJsonArray selected;
    for (const qint64 key : window->selectedKeys()) {
        selected.append(key);
    }
    // No value means all maps. The state tells that apart from a map whose name is empty by giving
    // "allMaps" beside "map", which is empty in both cases.
    const std::optional<QString> map = window->chosenMap();
    // Where the rows in view stand on the screen, the first of them at index 0, and the boxes.
    QTableView& table = *window->ui().table;
    QJsonArray rows;
    // rowAt gives -1 when no row lies at the top of the viewport, as in an empty table. The loop's
    // test of first then keeps it from running at all, and the list stays empty.
    const int first = table.rowAt(0);
    for (int row = std::max(first, 0); first >= 0 && row < window->model().rowCount(); ++row) {
        // Joining the rectangles of the first and last columns gives one that spans the whole row.
        // Both are in viewport coordinates, so the part scrolled out sideways lies outside the
        // viewport, and a negative x is possible.
        const QRect rect = table.visualRect(window->model().index(row, 0))
                               .united(table.visualRect(
                                   window->model().index(row, window->model().columnCount() - 1)));
        // Rows follow each other downwards, so the walk can stop at the first one that starts
        // beyond the viewport's height. The work then depends on the size of the window and not on
        // how many marks the table holds.
        if (rect.top() > table.viewport()->height()) {
            break;
        }
        rows.append(QJsonObject{{QStringLiteral("row"), row},
                                {QStringLiteral("rect"), onScreen(*table.viewport(), rect)}});
    }
    QJsonObject widgets;
    for (const QWidget* widget : std::initializer_list<const QWidget*>{
             window->ui().mapChooser, window->ui().filterBox, &table}) {
        widgets.insert(widget->objectName(), onScreen(*widget, widget->rect()));
    }
    return QJsonObject{{QStringLiteral("shown"), window->isVisible()},
                       {QStringLiteral("rowsInView"), rows},
                       {QStringLiteral("widgets"), widgets},
                       {QStringLiteral("current"),
                        table.currentIndex().isValid() ? table.currentIndex().row() : -1},
                       {QStringLiteral("allMaps"), !map.has_value()},
                       {QStringLiteral("map"), map.value_or(QString())},
                       {QStringLiteral("filter"), window->filterText()},
                       {QStringLiteral("rows"), window->model().rowCount()},
                       {QStringLiteral("selected"), selected},
                       {QStringLiteral("status"), window->statusText()},
                       {QStringLiteral("canUndo"), window->undoStack().canUndo()},
                       {QStringLiteral("canRedo"), window->undoStack().canRedo()}};
}

// The labels and text boxes on the map picture, in the order they were made.
QJsonArray pictureItems(const platform::PictureBox& picture) {
    QJsonArray items;
    // Hidden items are listed too, told apart by "visible", so an item's index in the array does
    // not shift when another one is hidden.
    for (const platform::PictureItem* item : picture.document().items().all()) {
        items.append(
            QJsonObject{{QStringLiteral("name"), item->name()},
                        {QStringLiteral("kind"), item->kind() == platform::PictureItem::Kind::Label
                                                     ? QStringLiteral("label")
                                                     : QStringLiteral("textBox")},
                        {QStringLiteral("text"), item->text()},
                        {QStringLiteral("visible"), item->isVisible()},
                        {QStringLiteral("focus"), item->hasFocus()},
                        {QStringLiteral("rect"), onScreen(picture, picture.itemToWidget(*item))}});
    }
    return items;
}

QJsonObject scrollBar(const QScrollBar& bar) {
    return QJsonObject{{QStringLiteral("value"), bar.value()},
                       {QStringLiteral("minimum"), bar.minimum()},
                       {QStringLiteral("maximum"), bar.maximum()},
                       {QStringLiteral("pageStep"), bar.pageStep()},
                       {QStringLiteral("singleStep"), bar.singleStep()}};
}

// The program's windows beside the main one, by name: whether each is shown, its title, its
// client area and its buttons on the screen, and the window's id, which a test compares to
// tell the same window from a new one.
QJsonObject windowsOf(const Program& program) {
    QJsonObject windows;
    for (QWidget* window : program.secondaryWindows()) {
        QJsonObject buttons;
        // The search goes through all levels of children, so buttons inside nested panels or
        // layouts' container widgets are found as well.
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            buttons.insert(shownCaption(button->text()), onScreen(*button, button->rect()));
        }
        // The id is read with internalWinId, which gives 0 for a window that has no native window
        // yet; winId would create one, and taking the state would then change what it describes.
        windows.insert(
            window->objectName(),
            QJsonObject{{QStringLiteral("visible"), window->isVisible()},
                        {QStringLiteral("title"), window->windowTitle()},
                        {QStringLiteral("geometry"), onScreen(*window, window->rect())},
                        {QStringLiteral("buttons"), buttons},
                        {QStringLiteral("id"), QString::number(window->internalWinId())}});
    }
    return windows;
}

}  // namespace

// Keeps a reference to the program, which must outlive this object: queued writes and the event
// filter both go back to it.
StateFile::StateFile(Program& program, QString path) : program_(program), path_(std::move(path)) {
    // Connected to write itself and not to writeSoon, so the file already shows a command's
    // outcome when the signal returns, without waiting for the event loop.
    connect(&program_, &Program::commandFinished, this, &StateFile::write);
    // A queued write's answer changes what is being stored.
    connect(&program_.storeThread(), &mapdb::StoreThread::appended, this, &StateFile::writeSoon);
    connect(&program_.storeThread(), &mapdb::StoreThread::appendFailed, this,
            &StateFile::writeSoon);
    // So does another program's change shown on the map.
    connect(&program_.storeThread(), &mapdb::StoreThread::markArrived, this, &StateFile::writeSoon);
    connect(&program_.storeThread(), &mapdb::StoreThread::markGone, this, &StateFile::writeSoon);
    // Menus and message boxes are windows of their own; their showing and hiding is seen
    // wherever it happens.
    qApp->installEventFilter(this);
}

// The filter is taken off before the members are destroyed, so no event can reach a half-destroyed
// object. The application object must still exist at this point.
StateFile::~StateFile() {
    qApp->removeEventFilter(this);
}

// Runs for every event of the application's objects, before the receiver gets it. It only watches:
// the base class returns false, so the event goes on to its receiver. Because the receiver has not
// acted yet, writes are asked for with writeSoon, which lets the event take effect first.
bool StateFile::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // These two checks are what make the static casts below them valid. Widgets supply mouse, key
    // and activation events, while drags are taken from the native windows.
    if (watched->isWidgetType()) {
        noteInput(*static_cast<QWidget*>(watched), *event);
    } else if (watched->isWindowType()) {
        noteDrag(*static_cast<QWindow*>(watched), *event);
    }
    // The event type is tested first, so the costlier look at menus, message boxes and the list of
    // secondary windows is made only for showing and hiding, not for each paint or mouse move.
    if ((type == QEvent::Show || type == QEvent::Hide) &&
        ((qobject_cast<QMenu*>(watched) && isWithin(watched, &program_.mainWindow())) ||
         qobject_cast<QMessageBox*>(watched) ||
         program_.secondaryWindows().contains(qobject_cast<QWidget*>(watched)))) {
        // The window is placed and laid out once its show event is through.
        writeSoon();
    }
    return QObject::eventFilter(watched, event);
}

void StateFile::noteInput(QWidget& widget, QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            // A move without a button is left out: the window makes such moves itself (hovering).
            const auto& mouse = static_cast<const QMouseEvent&>(event);
            // Presses and releases are always noted. The buttons given are those still down after
            // the event: pressing the left one alone gives 1, adding the right one gives 3, and a
            // release of the last one gives 0 at the place where it was let go.
            if (event.type() != QEvent::MouseMove || mouse.buttons() != Qt::NoButton) {
                const QPoint at = mouse.globalPosition().toPoint();
                // Kept as a member because later writes, whatever asked for them, repeat the last
                // position noted.
                pointer_ = QJsonObject{{QStringLiteral("at"), QJsonArray{at.x(), at.y()}},
                                       {QStringLiteral("buttons"), int(mouse.buttons())}};
                writeSoon();
            }
            break;
        }
        // There may be no Modify Data window. The comparison is then with null, which never
        // matches, since a widget's window() is at least the widget itself.
        case QEvent::KeyPress:
            // Typing into the boxes whose texts the state gives.
            if (widget.window() == &program_.mainWindow() ||
                widget.window() == program_.modifyDataWindow()) {
                writeSoon();
            }
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // Qt passes activation on to the child widgets of a window, so the same change arrives
            // here many times; only the one for the window itself counts.
            if (widget.isWindow()) {
                writeSoon();
            }
            break;
        default:
            break;
    }
}

void StateFile::noteDrag(QWindow& window, QEvent& event) {
    // A drag from another program reaches a window of the program before any widget, each of
    // its moves answered at once; the widget beneath is given it only if it took the drag in.
    switch (event.type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Enter and move events both derive from QDropEvent, so one cast serves for the two.
            // The position is relative to the native window and is turned into screen coordinates,
            // like the others in the state.
            const QPoint at =
                window.mapToGlobal(static_cast<const QDropEvent&>(event).position().toPoint());
            dragAt_ = QJsonArray{at.x(), at.y()};
            writeSoon();
            break;
        }
        case QEvent::DragLeave:
        case QEvent::Drop:
            // A drop ends the drag just as leaving does. JSON null stands for no drag over the
            // program, which no position can be mistaken for.
            dragAt_ = QJsonValue::Null;
            writeSoon();
            break;
        default:
            break;
    }
}

// Asks for a write once control is back in the event loop. While one is pending further calls do
// nothing: ten mouse moves handled before the timer fires give one write, showing the state after
// the tenth.
void StateFile::writeSoon() {
    if (pending_) {
        return;
    }
    pending_ = true;
    // With this object as the timer's context, the call is dropped if the object is destroyed
    // before it fires.
    QTimer::singleShot(0, this, [this] {
        // Cleared before writing, so that a change asked for while the state is being gathered
        // queues another write instead of being lost.
        pending_ = false;
        write();
    });
}

// Called from a signal and from a timer, where an exception would pass into Qt's event handling;
// so whatever is thrown is caught here, and the command that caused the write goes on.
void StateFile::write() noexcept {
    try {
        // Fetched anew for each write, since a rebuild replaces the main window and its controls;
        // a pointer kept from an earlier write could point to a deleted form.
        shell::Form1& form = program_.mainWindow();
        Ui::Form1& ui = form.ui();
        QJsonObject columns;
        const std::pair<const char*, platform::MultiLineBox*> boxes[] = {
            {"Text1", ui.Text1}, {"Text2", ui.Text2},   {"Text3", ui.Text3},
            {"Text4", ui.Text4}, {"Text14", ui.Text14}, {"Text15", ui.Text15}};
        QJsonObject firstLines;
        // The text is given whole and the first visible line beside it, under the same name in two
        // objects, so a reader can match a column's lines with what is scrolled into view.
        for (const auto& [name, box] : boxes) {
            columns.insert(QLatin1String(name), box->text());
            firstLines.insert(QLatin1String(name), box->firstVisibleLine());
        }
        // Where the picture's unit origin is on the screen, so a test can aim at picture units.
        const QPoint origin = ui.Picture1->mapToGlobal(ui.Picture1->clientOrigin());
        const platform::UserScale& scale = ui.Picture1->document().scale();

        QJsonObject widgets;
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 ui.Combo1, ui.Combo7, ui.Combo8, ui.Text9, ui.Text10, ui.Command7, ui.Command3,
                 ui.Command12, ui.Command2, ui.Command1, ui.Picture1, ui.mapArea, ui.HScroll1,
                 ui.VScroll1, ui.VScroll2, ui.StructuredGraphicsControl1}) {
            widgets.insert(widget->objectName(), onScreen(*widget, widget->rect()));
        }
        // Menu titles are not widgets, so their places come from the menu bar's geometry. They go
        // in with the widgets under the name of their menu, the same name that "menus" uses for
        // it.
        for (QAction* title : form.menuBar()->actions()) {
            if (title->menu()) {
                widgets.insert(title->menu()->objectName(),
                               onScreen(*form.menuBar(), form.menuBar()->actionGeometry(title)));
            }
        }

        // "focus" names the widget that holds the focus within the main window, even while another
        // window is active; "activeWindow" tells which window that is, and is empty when none of
        // the program's windows is.
        const QJsonObject state{
            {QStringLiteral("Text9"), ui.Text9->text()},
            {QStringLiteral("Text11"), ui.Text11->text()},
            {QStringLiteral("Text11Visible"), ui.Text11->isVisible()},
            {QStringLiteral("status"), form.statusBar()->currentMessage()},
            {QStringLiteral("columns"), columns},
            {QStringLiteral("controls"), form.controls().count()},
            {QStringLiteral("pictureOrigin"), QJsonArray{origin.x(), origin.y()}},
            {QStringLiteral("pixelsPerUnit"),
             QJsonArray{scale.pixelsPerUnitX(), scale.pixelsPerUnitY()}},
            {QStringLiteral("scaleOrigin"), QJsonArray{scale.left, scale.top}},
            {QStringLiteral("zoom"), ui.Picture1->zoom().factor()},
            {QStringLiteral("zoomReadout"), form.zoomReadout().text()},
            {QStringLiteral("pictureSize"),
             QJsonArray{ui.Picture1->document().pictureSize().width(),
                        ui.Picture1->document().pictureSize().height()}},
            {QStringLiteral("markPending"), program_.placement().markPending()},
            {QStringLiteral("marksBeingStored"), program_.placement().marksBeingStored()},
            {QStringLiteral("widgets"), widgets},
            {QStringLiteral("menus"), menusOf(form)},
            {QStringLiteral("messageBox"), messageBox()},
            {QStringLiteral("pictureItems"), pictureItems(*ui.Picture1)},
            {QStringLiteral("focus"),
             form.focusWidget() ? form.focusWidget()->objectName() : QString()},
            {QStringLiteral("Form5"), modifyData(program_.modifyDataWindow())},
            {QStringLiteral("Marks"), marksWindow(program_.marksWindowIfMade())},
            {QStringLiteral("scrollBars"),
             QJsonObject{{QStringLiteral("HScroll1"), scrollBar(*ui.HScroll1)},
                         {QStringLiteral("VScroll1"), scrollBar(*ui.VScroll1)},
                         {QStringLiteral("VScroll2"), scrollBar(*ui.VScroll2)}}},
            {QStringLiteral("firstVisibleLines"), firstLines},
            {QStringLiteral("windows"), windowsOf(program_)},
            {QStringLiteral("texts"),
             QJsonObject{{QStringLiteral("Combo1"), ui.Combo1->currentText()},
                         {QStringLiteral("Combo7"), ui.Combo7->currentText()},
                         {QStringLiteral("Combo8"), ui.Combo8->currentText()},
                         {QStringLiteral("Text9"), ui.Text9->text()}}},
            {QStringLiteral("pointer"), pointer_},
            {QStringLiteral("activeWindow"), QApplication::activeWindow()
                                                 ? QApplication::activeWindow()->windowTitle()
                                                 : QString()},
            {QStringLiteral("dragAt"), dragAt_},
        };
        // Renamed into place: a link planted at the path is replaced, never written through.
        platform::ReplacingFile file(path_);
        // If the file cannot be created, this state is dropped without a message and the earlier
        // file stays. The next write starts from the windows again, so nothing has to be carried
        // over.
        if (file.create()) {
            file.write(QJsonDocument(state).toJson());
            file.commit();
        }
    } catch (...) {
        // Only a test reads the file; it sees the state as it was before.
    }
}

}  // namespace app
