#pragma once

#include "figures/MarkFigure.h"
#include "platform/CommonDialog.h"
#include "platform/Controls.h"
#include "shell/ShownMarks.h"

#include <QFont>
#include <QMainWindow>
#include <QTimer>

#include <memory>

class QLabel;

namespace Ui {
class Form1;
}

namespace shell {

// The main window, built from form1.ui. It owns its controls and exposes them to the handlers
// of each subsystem; it holds no handler logic of its own.
class Form1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit Form1(platform::Dialogs& dialogs, QWidget* parent = nullptr);
    ~Form1() override;

    // The name under which the picture dialogs list their files (the patterns follow it).
    static constexpr const char* kPictureFilterName = "*.bmp,.jpeg,*.jpg,*.gif,*.png";
    // The window's font: a narrow sans-serif, named so it does not depend on the desktop's
    // default, at a size where every caption and readout fits its laid-out box.
    static constexpr const char* kFontFamily = figures::kFontFamily;
    static constexpr int kFontPixelSize = figures::kFontPixelSize;
    static QFont captionFont();
    // The title CommonDialog1 has until a picture dialog sets its own.
    static constexpr const char* kDialogTitle = "dialog1";

    Ui::Form1& ui() { return *ui_; }
    platform::Controls& controls() { return controls_; }
    platform::CommonDialog& commonDialog1() { return commonDialog1_; }  // open, save, help
    platform::CommonDialog& commonDialog2() { return commonDialog2_; }  // print
    QTimer& timer1() { return *timer1_; }
    QTimer& timer2() { return *timer2_; }
    // The stored marks the window shows, with their figures, labels and column lines.
    ShownMarks& shownMarks() { return shownMarks_; }
    // The map view's zoom, at the right of the status bar.
    QLabel& zoomReadout() { return *zoomReadout_; }

    // Names of every control the window is laid out with (menus, timers and dialogs
    // included), in the order they are counted by Controls.
    static const QStringList& designControlNames();

    // Puts the window at its place on the screen (its client area at 10, 36 pixels).
    void placeOnScreen();

  Q_SIGNALS:
    void mapNameClicked();  // a click in Text9
    // A picture file was dropped on the window (see droppedPicture); anything else dropped is
    // refused.
    void pictureDropped(const QString& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    std::unique_ptr<Ui::Form1> ui_;
    platform::Controls controls_;
    platform::CommonDialog commonDialog1_;
    platform::CommonDialog commonDialog2_;
    QTimer* timer1_;  // children of the window, as its controls are
    QTimer* timer2_;
    ShownMarks shownMarks_;
    QLabel* zoomReadout_;
};

}  // namespace shell
