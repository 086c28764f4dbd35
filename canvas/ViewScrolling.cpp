#include "canvas/ViewScrolling.h"

#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace canvas {

namespace {

// A range from 0 to what lies outside the visible part, one page being the visible part.
void setRange(QScrollBar& bar, int whole, int visible, int arrow) {
    bar.setSingleStep(arrow);
    bar.setPageStep(std::max(1, visible));
    bar.setRange(0, std::max(0, whole - visible));
}

// One notch of the wheel (120 eighths of a degree) scrolls `perNotch` steps of the bar;
// turning it away from the user scrolls towards the start. What does not make a whole step yet
// waits in `pending` for the next turn.
void scrollByWheel(QScrollBar& bar, int eighths, int perNotch, int& pending) {
    if (eighths == 0) {
        return;
    }
    pending -= eighths * perNotch;
    const int pixels = pending / 120;
    pending -= pixels * 120;
    bar.setValue(bar.value() + pixels);
}

}  // namespace

MapScrolling::MapScrolling(QWidget& mapArea, platform::PictureBox& picture1, QScrollBar& hScroll1,
                           QScrollBar& vScroll1, QObject* parent)
    : QObject(parent),
      mapArea_(&mapArea),
      picture1_(&picture1),
      hScroll1_(&hScroll1),
      vScroll1_(&vScroll1) {
    // Wheel turns over the picture, or over anything else in the map area: the area gets
    // what its children leave.
    mapArea.installEventFilter(this);
    picture1.installEventFilter(this);
    followBoxSize();
}

void MapScrolling::horizontalChanged(int value) {
    if (picture1_) {
        picture1_->move(-value, picture1_->y());
    }
}

void MapScrolling::verticalChanged(int value) {
    if (picture1_) {
        picture1_->move(picture1_->x(), -value);
    }
}

void MapScrolling::followBoxSize() {
    if (!mapArea_ || !picture1_ || !hScroll1_ || !vScroll1_) {
        return;
    }
    const QSize view = mapArea_->size();
    const QSize box = picture1_->size();
    // A value beyond a new, smaller range is pulled back into it, and the box with it.
    setRange(*hScroll1_, box.width(), view.width(), kArrowPixels);
    setRange(*vScroll1_, box.height(), view.height(), kArrowPixels);
    picture1_->move(-hScroll1_->value(), -vScroll1_->value());
}

void MapScrolling::scrollTo(QPoint values) {
    if (hScroll1_ && vScroll1_) {
        hScroll1_->setValue(values.x());
        vScroll1_->setValue(values.y());
    }
}

bool MapScrolling::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture1_ && pan(*event)) {
        return true;
    }
    if ((watched == picture1_ || watched == mapArea_) && event->type() == QEvent::Resize) {
        followBoxSize();
    } else if ((watched == picture1_ || watched == mapArea_) && event->type() == QEvent::Wheel &&
               !(static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
        wheel(*static_cast<QWheelEvent*>(event));
        event->accept();
        return true;
    } else if (watched == picture1_ && event->type() == QEvent::KeyPress) {
        const auto& press = *static_cast<QKeyEvent*>(event);
        if (press.modifiers() == Qt::NoModifier || press.modifiers() == Qt::KeypadModifier) {
            if (key(press.key())) {
                event->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void MapScrolling::wheel(const QWheelEvent& event) {
    if (!hScroll1_ || !vScroll1_) {
        return;
    }
    const QPoint angle = event.angleDelta();
    // A notch scrolls a tenth of the view.
    const int across = std::max(1, hScroll1_->pageStep() / 10);
    const int down = std::max(1, vScroll1_->pageStep() / 10);
    if (event.modifiers() & Qt::ShiftModifier) {
        // Shift turns the wheel sideways (whichever way the desktop reports it then).
        scrollByWheel(*hScroll1_, angle.y() != 0 ? angle.y() : angle.x(), across, pendingAcross_);
        return;
    }
    scrollByWheel(*hScroll1_, angle.x(), across, pendingAcross_);
    scrollByWheel(*vScroll1_, angle.y(), down, pendingDown_);
}

bool MapScrolling::pan(QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto& key = static_cast<const QKeyEvent&>(event);
            if (key.key() != Qt::Key_Space || key.modifiers() != Qt::NoModifier) {
                return false;
            }
            if (!key.isAutoRepeat()) {
                spaceHeld_ = event.type() == QEvent::KeyPress;
                showPanPointer();
            }
            return true;
        }
        case QEvent::FocusOut:
            spaceHeld_ = false;
            showPanPointer();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto& press = static_cast<const QMouseEvent&>(event);
            if (!panning_ && spaceHeld_ && press.button() == Qt::LeftButton && hScroll1_ &&
                vScroll1_) {
                panning_ = true;
                panFrom_ = press.globalPosition();
                barsFrom_ = QPoint(hScroll1_->value(), vScroll1_->value());
                showPanPointer();
                return true;
            }
            return panning_;  // another button during a pan does nothing
        }
        case QEvent::MouseMove: {
            if (!panning_) {
                return false;
            }
            // The picture goes with the pointer: the bars move against it.
            const QPointF moved =
                static_cast<const QMouseEvent&>(event).globalPosition() - panFrom_;
            scrollTo(barsFrom_ - moved.toPoint());
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (!panning_) {
                return false;
            }
            if (static_cast<const QMouseEvent&>(event).button() == Qt::LeftButton) {
                panning_ = false;
                showPanPointer();
            }
            return true;
        default:
            return false;
    }
}

void MapScrolling::showPanPointer() {
    if (!picture1_) {
        return;
    }
    // Only the pointer the pan set is taken back: others (a busy pointer) stay.
    const Qt::CursorShape shape = picture1_->cursor().shape();
    const bool ours = shape == Qt::OpenHandCursor || shape == Qt::ClosedHandCursor;
    if (panning_) {
        picture1_->setCursor(Qt::ClosedHandCursor);
    } else if (spaceHeld_) {
        picture1_->setCursor(Qt::OpenHandCursor);
    } else if (ours) {
        picture1_->unsetCursor();
    }
}

bool MapScrolling::key(int key) {
    if (!hScroll1_ || !vScroll1_) {
        return false;
    }
    switch (key) {
        case Qt::Key_Left:
            hScroll1_->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return true;
        case Qt::Key_Right:
            hScroll1_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_Up:
            vScroll1_->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return true;
        case Qt::Key_Down:
            vScroll1_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_PageUp:
            vScroll1_->triggerAction(QAbstractSlider::SliderPageStepSub);
            return true;
        case Qt::Key_PageDown:
            vScroll1_->triggerAction(QAbstractSlider::SliderPageStepAdd);
            return true;
        default:
            return false;
    }
}

ColumnScrolling::ColumnScrolling(const shell::ListColumns& columns, QScrollBar& vScroll2,
                                 QObject* parent)
    : QObject(parent), columns_(columns), vScroll2_(&vScroll2) {
    for (platform::MultiLineBox* box : columns_.boxes()) {
        connect(box, &platform::MultiLineBox::linesChanged, this, &ColumnScrolling::followLines);
        // The columns are disabled, so the wheel reaches their filter and then the window,
        // never the columns themselves.
        box->installEventFilter(this);
    }
    followLines();
}

void ColumnScrolling::changed(int value) {
    columns_.scrollTo(value);
}

bool ColumnScrolling::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && vScroll2_) {
        const auto& wheel = *static_cast<QWheelEvent*>(event);
        scrollByWheel(*vScroll2_, wheel.angleDelta().y(),
                      QApplication::wheelScrollLines() * vScroll2_->singleStep(), pendingLines_);
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ColumnScrolling::followLines() {
    if (!vScroll2_) {
        return;
    }
    setRange(*vScroll2_, columns_.lineCount(), columns_.visibleLineCount(), 1);
    // Lines taken away may pull the bar back; the columns go with it.
    columns_.scrollTo(vScroll2_->value());
}

}  // namespace canvas
