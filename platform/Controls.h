#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <stdexcept>

class QWidget;

namespace platform {

class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The control collection of a window: the controls it was laid out with, plus those added
// while the program runs. Count() counts both.
class Controls {
public:
    explicit Controls(QStringList designNames) : designNames_(std::move(designNames)) {}

    int count() const { return int(designNames_.size() + added_.size()); }
    bool contains(const QString& name) const;

    // Makes a hidden control of a class ("VB.Label", "VB.Textbox", "VB.Shape") named name,
    // as a child of container. Throws ControlError for a name in use or an unknown class.
    // A label is transparent and sizes itself to its caption.
    QWidget* add(const QString& className, const QString& name, QWidget* container);

    // Forgets a control added at run time and deletes it (taking back a mark's labels).
    void remove(QWidget* control);

private:
    QStringList designNames_;
    QVector<QPointer<QWidget>> added_;
};

}  // namespace platform
