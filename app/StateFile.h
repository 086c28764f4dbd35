#pragma once

#include <QObject>
#include <QString>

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
    void writeSoon();

    Program& program_;
    QString path_;
    bool pending_ = false;
};

}  // namespace app
