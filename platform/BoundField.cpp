// A text box bound to one field of a record set's current row.

#include "platform/BoundField.h"

#include "platform/Convert.h"

#include <QLineEdit>

namespace platform {

BoundField::BoundField(QLineEdit* box, RecordSet* set, QString field)
    : QObject(box), box_(box), set_(set), field_(std::move(field)) {
    connect(set_, &RecordSet::currentChanged, this, &BoundField::refresh);
    connect(set_, &QObject::destroyed, this, [this] {
        set_ = nullptr;
        refresh();
    });
    refresh();
}

void BoundField::refresh() {
    QString text;
    if (set_ != nullptr && set_->rowFound()) {
        text = fieldText(set_->value(field_));
    }
    box_->setText(text);
}

}  // namespace platform
