#pragma once

#include <QFrame>

namespace shell {

// The small graphics control on the main window. It has no picture of its own to show (so it
// draws nothing over what lies below it) and reports a click of the left button: pressed and
// released on it.
class StructuredGraphicsControl : public QFrame {
    Q_OBJECT

  public:
    explicit StructuredGraphicsControl(QWidget* parent = nullptr);

  Q_SIGNALS:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace shell
