#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

namespace Ui {
class Form4;
}

namespace shell {
class Form1;
class MainWindowHost;
}  // namespace shell

namespace canvas {

// The stand-by window, built from form4.ui: a blank window like an empty main window (a
// picture box holding no picture, the menu titles with no items), shown in the main window's
// place while that is rebuilt. It has no handlers.
class Form4 : public QMainWindow {
    Q_OBJECT

  public:
    explicit Form4(QWidget* parent = nullptr);
    ~Form4() override;

    Ui::Form4& ui() { return *ui_; }
    // Puts the window at its place on the screen (its client area at 11, 50 pixels).
    void placeOnScreen();

  private:
    std::unique_ptr<Ui::Form4> ui_;
};

// Rebuilds the main window from its form with Form4 shown meanwhile: Form4 shows, the main
// window is let go and built again and shown, then `beforeStandByGoes` runs, then Form4 goes.
// Returns the new main window.
shell::Form1& rebuildBehindStandBy(shell::MainWindowHost& host,
                                   const std::function<void()>& beforeStandByGoes = {});

}  // namespace canvas
