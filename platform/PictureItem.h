#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>

namespace platform {

class PictureItems;

// A label or a text box on a picture document (PictureItems), drawn over its picture and
// drawing rather than being a widget of its own: thousands of them cost only the painting of
// what a repaint covers. Its position and size are in the picture's units. Items stack in the order
// they were made (a later one over an earlier one), and are made hidden. Deleting an item takes it
// off the picture.
class PictureItem : public QObject {
    Q_OBJECT

  public:
    enum class Kind {
        Label,    // transparent, sized to its text
        TextBox,  // a box of its own size and colour, its text clipped to it
    };

    ~PictureItem() override;

    Kind kind() const { return kind_; }
    // The items it belongs to; none once they are gone.
    PictureItems* owner() const { return owner_; }
    // The item's name in the window's control collection ("cmdButton12"). Kept here rather
    // than as the object's name, which costs an allocation of its own for each of thousands.
    const QString& name() const { return name_; }

    QPointF position() const { return position_; }
    void setPosition(QPointF units);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);

    // A text box's own size in units (a label's is that of its text).
    QSizeF size() const { return size_; }
    void setSize(QSizeF units);
    // A text box's background; a label has none (it is transparent).
    bool isTransparent() const { return kind_ == Kind::Label; }
    QColor background() const { return background_; }
    void setBackground(const QColor& colour);
    bool hasBorder() const { return border_; }
    void setBorder(bool border);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);

    // Gives the item the keyboard: one editor of the view stands in for it while it has it.
    void setFocus();
    bool hasFocus() const;

    // The picture pixels the item covers.
    QRect pixelRect() const { return rect_; }
    quint64 order() const { return order_; }

  private:
    friend class PictureItems;
    PictureItem(PictureItems* owner, Kind kind, QString name, quint64 order);
    void changed();  // tells its owner, which lays the item out again and repaints it

    PictureItems* owner_;
    Kind kind_;
    QString name_;
    quint64 order_;
    QPointF position_;
    QString text_;
    bool visible_ = false;
    bool indexed_ = false;  // in its owner's grid of cells, under rect_
    QSizeF size_;
    QColor background_{Qt::white};
    bool border_ = true;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QRect rect_;              // laid out by the owner, in picture pixels
    quint64 paintPass_ = 0;   // the owner's paint pass that last drew it, so it is drawn once
    qsizetype freshAt_ = -1;  // its place among the owner's items shown since its last paint
};

}  // namespace platform
