#include "platform/Controls.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

QWidget* makeControl(const QString& className, QWidget* container) {
    if (className == QLatin1String("VB.Label")) {
        auto* label = new QLabel(container);
        // Transparent: the picture shows through around the caption.
        label->setAutoFillBackground(false);
        label->setAttribute(Qt::WA_NoSystemBackground);
        label->adjustSize();
        return label;
    }
    if (className == QLatin1String("VB.Textbox")) {
        return new QLineEdit(container);
    }
    if (className == QLatin1String("VB.Shape")) {
        // A rectangle outlined in the text colour, with nothing filled in; the mouse goes
        // through it to whatever lies below.
        auto* shape = new QFrame(container);
        shape->setFrameStyle(QFrame::Box | QFrame::Plain);
        shape->setLineWidth(1);
        shape->setAutoFillBackground(false);
        shape->setAttribute(Qt::WA_TransparentForMouseEvents);
        return shape;
    }
    return nullptr;
}

}  // namespace

// Control names are matched without regard to letter case, as the form designer does.
bool Controls::contains(const QString& name) const {
    if (designNames_.contains(name, Qt::CaseInsensitive)) {
        return true;
    }
    return std::any_of(added_.begin(), added_.end(), [&](const QPointer<QWidget>& control) {
        return control && control->objectName().compare(name, Qt::CaseInsensitive) == 0;
    });
}

QWidget* Controls::add(const QString& className, const QString& name, QWidget* container) {
    // Controls deleted with their container no longer hold a name or a place in the count.
    added_.removeIf([](const QPointer<QWidget>& control) { return control.isNull(); });
    if (container == nullptr) {
        throw ControlError("a control needs a container");
    }
    if (name.isEmpty()) {
        throw ControlError("a control needs a name");
    }
    if (contains(name)) {
        throw ControlError(QStringLiteral("There is already a control with the name '%1'.")
                               .arg(name)
                               .toStdString());
    }
    QWidget* control = makeControl(className, container);
    if (control == nullptr) {
        throw ControlError(
            QStringLiteral("Invalid class string '%1'.").arg(className).toStdString());
    }
    control->setObjectName(name);
    control->hide();
    added_.push_back(control);
    return control;
}

void Controls::remove(QWidget* control) {
    const auto found = std::find(added_.begin(), added_.end(), control);
    if (control == nullptr || found == added_.end()) {
        return;  // design controls stay; unknown ones are not ours to delete
    }
    added_.erase(found);
    delete control;
}

}  // namespace platform
