/*
 * Turns a left press and a left release inside the control into one clicked signal, with pressed_
 * carrying the press over to the release.
 */
#include "shell/StructuredGraphicsControl.h"

#include <QMouseEvent>

namespace shell {

StructuredGraphicsControl::StructuredGraphicsControl(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
}

void StructuredGraphicsControl::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void StructuredGraphicsControl::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared before the signal, so a slot already finds the press used up.
    pressed_ = false;
    event->accept();
    if (click) {
        Q_EMIT clicked();
    }
}

}  // namespace shell
