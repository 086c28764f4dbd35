#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class Form5;
}

namespace editor {

// The Modify Data window, built from form5.ui: a window of its own beside the main window,
// never blocking it. It owns its controls and exposes them to the editor's handlers; it holds
// no handler logic of its own.
class Form5 : public QDialog {
    Q_OBJECT

  public:
    explicit Form5(QWidget* parent = nullptr);
    ~Form5() override;

    Ui::Form5& ui() { return *ui_; }

    // Puts the window at its place on the screen (its client area at 267, 359 pixels).
    void placeOnScreen();
    // While the store keeps the window waiting, a busy pointer over it, its buttons too.
    void showBusy(bool busy);

  private:
    // The buttons' own pointers.
    void setPointers();

    std::unique_ptr<Ui::Form5> ui_;
};

}  // namespace editor
