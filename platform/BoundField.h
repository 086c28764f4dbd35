#pragma once

#include "platform/RecordSet.h"

#include <QObject>
#include <QString>

class QLineEdit;

namespace platform {

// A text box that shows one field of a record set's current row as text and follows the set
// as it moves and as its row changes; empty with no current row. A child of the box.
class BoundField : public QObject {
    Q_OBJECT

  public:
    BoundField(QLineEdit* box, RecordSet* set, QString field);
    void refresh();

  private:
    QLineEdit* box_;
    RecordSet* set_;
    QString field_;
};

}  // namespace platform
