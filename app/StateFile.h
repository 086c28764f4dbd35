#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

class QWidget;
class QWindow;

namespace app {

class Program;

// Writes what the main window shows into a JSON file, for tests of the real program
// (TESSMAR_STATE_FILE): after every command, and whenever one of the window's menus, a message
// box or another window of the program opens or closes. Besides the window's texts, it gives the
// screen geometry of the controls, menu items and message-box buttons a test clicks, so a test aims
// at them by name.
//
// Keys: "Text9", "Text11", "Text11Visible", "status", "columns" (the six list columns by name),
// "controls" (the control count), "pictureOrigin" (the screen pixel of the picture's unit
// origin), "pixelsPerUnit", "scaleOrigin", "zoom" (view pixels per picture pixel), "zoomReadout",
// "pictureSize", "markPending", "widgets" (name -> [x, y, width, height] on the screen; the menu
// bar's titles by their menu's name), "menus" (menu name -> {"open", "items": caption -> [x, y,
// width, height]}, items only while open), "messageBox" ({"open", "title", "text", "buttons":
// caption -> [x, y, width, height]}), "pictureItems" (the labels and text boxes on the picture:
// "name", "kind", "text", "visible", "focus", "rect" on the screen), "focus" (the name of the main
// window's widget with the keyboard), "Form5" (the Modify Data window: "shown", its six "boxes" by
// name, "Combo1", "Combo2", "status" and "widgets" by name), "scrollBars" (HScroll1, VScroll1,
// VScroll2 -> {"value", "minimum", "maximum", "pageStep", "singleStep"}), "firstVisibleLines" (each
// list column's first shown line) and "windows" (the other windows made so far, by name ->
// {"visible", "title", "geometry", "buttons", "id"}).
//
// Besides, so a test waits for the program to have taken its input instead of sleeping: "texts"
// (the main window's item, area and shape boxes and map name, by name), written again after each
// key pressed in the main window or the Modify Data window; "pointer" ({"at": [x, y] on the
// screen, "buttons"} of the last mouse press, release or move with a button held), written
// after each; "activeWindow" (the title of the window with the keyboard, "" for none), written
// when it changes; and "dragAt" (the screen point a drag from another program was last seen
// over, null when none is), written at each drag move, drop and leave.
class StateFile : public QObject {
    Q_OBJECT

  public:
    StateFile(Program& program, QString path);
    ~StateFile() override;

    const QString& path() const { return path_; }
    // Writes the state now; a failure to write is left silent (the tests see no new state).
    void write() noexcept;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Keeps what a test waits for of an input event a widget of the program is given.
    void noteInput(QWidget& widget, QEvent& event);
    void noteDrag(QWindow& window, QEvent& event);
    void writeSoon();

    Program& program_;
    QString path_;
    bool pending_ = false;
    QJsonValue pointer_;
    QJsonValue dragAt_;
};

}  // namespace app
