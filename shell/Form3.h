#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class Form3;
}

namespace shell {

// The exit confirmation, built from form3.ui: "Do you want to quit?" with "YES" (Command1) and
// "NO" (Command2). A fixed size, no minimise or maximise button; a window of its own. Escape
// answers "NO".
class Form3 : public QWidget {
    Q_OBJECT

  public:
    explicit Form3(QWidget* parent = nullptr);
    ~Form3() override;

    Ui::Form3& ui() { return *ui_; }

    // Where its client area's top-left corner goes on the screen, in pixels.
    static constexpr QPoint kPlace{417, 308};
    // Puts the window there; the program places it itself, desktop or not.
    void placeOnScreen();

  private:
    std::unique_ptr<Ui::Form3> ui_;
};

}  // namespace shell
