// A label or text box on a picture document: its settings, each change told to its owner.

#include "platform/PictureItem.h"

#include "platform/PictureItems.h"

namespace platform {

// Being the owner's QObject child is what lets all() and the owner's destructor find the item
// through findChildren().
PictureItem::PictureItem(PictureItems* owner, Kind kind, QString name, quint64 order)
    : QObject(owner), owner_(owner), kind_(kind), name_(std::move(name)), order_(order) {
    if (kind_ == Kind::TextBox) {
        alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    }
}

PictureItem::~PictureItem() {
    // forget() still reads the name, rectangle and grid state, so it must run here, before the
    // members go. It clears owner_.
    if (owner_) {
        owner_->forget(this);
    }
}

void PictureItem::changed() {
    // layOut() takes the item out of the grid by its old rectangle before working out the new one,
    // so setters store their value first and leave rect_ alone.
    if (owner_) {
        owner_->layOut(this);
    }
}

void PictureItem::setPosition(QPointF units) {
    if (position_ != units) {
        position_ = units;
        changed();
    }
}

void PictureItem::setText(const QString& text) {
    if (text_ != text) {
        text_ = text;
        changed();
    }
}

void PictureItem::setVisible(bool visible) {
    // A hidden item is still laid out but stays out of the grid, so neither at() nor painting
    // finds it.
    if (visible_ != visible) {
        visible_ = visible;
        changed();
    }
}

void PictureItem::setSize(QSizeF units) {
    if (size_ != units) {
        size_ = units;
        changed();
    }
}

void PictureItem::setBackground(const QColor& colour) {
    if (background_ != colour) {
        background_ = colour;
        changed();
    }
}

void PictureItem::setBorder(bool border) {
    if (border_ != border) {
        border_ = border;
        changed();
    }
}

void PictureItem::setAlignment(Qt::Alignment alignment) {
    if (alignment_ != alignment) {
        alignment_ = alignment;
        changed();
    }
}

void PictureItem::setFocus() {
    // This only emits focusRequested; hasFocus() stays false until focusItem() returns this item.
    if (owner_) {
        owner_->requestFocus(this);
    }
}

bool PictureItem::hasFocus() const {
    return owner_ && owner_->focusItem() == this;
}

}  // namespace platform
