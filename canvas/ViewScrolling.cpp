#include "canvas/ViewScrolling.h"

#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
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

// Whether Space typed into a widget would type a space.
bool takesText(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->isEditable();
    }
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

}  // namespace

// Sees the window's keys before the widget with the keyboard does: an application-wide filter,
// since that widget may be any of the window's.
class MapScrolling::SpaceKeys : public QObject {
  public:
    explicit SpaceKeys(MapScrolling& owner) : owner_(owner) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~SpaceKeys() override {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
        }
    }
    SpaceKeys(const SpaceKeys&) = delete;
    SpaceKeys& operator=(const SpaceKeys&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return owner_.spaceKey(watched, *event) || QObject::eventFilter(watched, event);
    }

  private:
    MapScrolling& owner_;
};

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
    if (QCoreApplication::instance()) {
        spaceKeys_ = std::make_unique<SpaceKeys>(*this);
    }
    followBoxSize();
}

MapScrolling::~MapScrolling() = default;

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

bool MapScrolling::spaceKey(QObject* receiver, QEvent& event) {
    const QEvent::Type type = event.type();
    if (!mapArea_ || !picture1_ || typingHeldSpace_) {
        return false;
    }
    if (type == QEvent::WindowDeactivate && receiver == mapArea_->window() && spaceHeld_) {
        // Its release goes to another window: Space is held no more, and typed nowhere.
        heldFrom_ = nullptr;
        letGoOfSpace();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || widget->window() != mapArea_->window()) {
        return false;
    }
    const auto& key = static_cast<const QKeyEvent&>(event);
    if (key.key() != Qt::Key_Space || key.modifiers() != Qt::NoModifier) {
        // Another key while Space is held back from a text field, before any drag: the space
        // was typed, and comes before this key.
        if (type == QEvent::KeyPress && spaceHeld_ && heldFrom_ && !pannedWhileHeld_) {
            letGoOfSpace();
        }
        return false;
    }
    if (type == QEvent::KeyRelease) {
        if (!spaceHeld_) {
            return false;
        }
        if (!key.isAutoRepeat()) {
            letGoOfSpace();
        }
        return true;
    }
    if (spaceHeld_) {
        return true;  // the key repeating while it is held
    }
    // The picture's own keyboard, or the pointer over the map with any other widget's but a
    // text box's on the map itself.
    const bool onTheMap = widget == picture1_;
    const bool overTheMap = pointerOverTheMap() && !mapArea_->isAncestorOf(widget);
    if (!onTheMap && !overTheMap) {
        return false;
    }
    spaceHeld_ = true;
    pannedWhileHeld_ = false;
    heldFrom_ = onTheMap || !takesText(widget) ? nullptr : widget;
    if (!onTheMap) {
        pictureFocus_ = picture1_->focusPolicy();
        picture1_->setFocusPolicy(Qt::TabFocus);
    }
    showPanPointer();
    return true;
}

bool MapScrolling::pointerOverTheMap() const {
    // Asked of the window system: the map, or a widget on it, is what the pointer is over.
    const QWidget* under = QApplication::widgetAt(QCursor::pos());
    return under && (under == mapArea_ || mapArea_->isAncestorOf(under));
}

void MapScrolling::letGoOfSpace() {
    const QPointer<QWidget> typeInto = pannedWhileHeld_ ? nullptr : heldFrom_;
    spaceHeld_ = false;
    heldFrom_ = nullptr;
    if (pictureFocus_ && picture1_) {
        picture1_->setFocusPolicy(*pictureFocus_);
    }
    pictureFocus_.reset();
    showPanPointer();
    if (typeInto) {
        typingHeldSpace_ = true;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(typeInto, &press);
        typingHeldSpace_ = false;
    }
}

bool MapScrolling::pan(QEvent& event) {
    switch (event.type()) {
        case QEvent::FocusOut:
            if (spaceHeld_ && !heldFrom_) {
                spaceHeld_ = false;
                showPanPointer();
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto& press = static_cast<const QMouseEvent&>(event);
            if (!panning_ && spaceHeld_ && press.button() == Qt::LeftButton && hScroll1_ &&
                vScroll1_) {
                panning_ = true;
                pannedWhileHeld_ = true;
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
