#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class HelpWindow;
}

namespace shell {

// The program's manual in a window of its own, built from helpwindow.ui: the HTML manual
// built into the program, titled as the manual is. Escape and Ctrl+W close it.
class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    // Where the manual is among the program's resources.
    static constexpr const char* kManualUrl = "qrc:/help/manual.html";

    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;

    Ui::HelpWindow& ui() { return *ui_; }
    // Back to the manual's start.
    void home();

  private:
    std::unique_ptr<Ui::HelpWindow> ui_;
};

}  // namespace shell
