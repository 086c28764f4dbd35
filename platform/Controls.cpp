#include "platform/Controls.h"

#include "platform/PictureBox.h"
#include "platform/PictureItem.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace platform {

namespace {

QString folded(const QString& name) {
    // Names are nearly always ASCII, whose folding is A to Z lowered: that is done here without
    // the Unicode tables, and a name without capitals is shared, not copied.
    QString key = name;
    char16_t* out = nullptr;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 0x80) {
            return name.toCaseFolded();
        }
        if (c >= u'A' && c <= u'Z') {
            if (out == nullptr) {
                out = reinterpret_cast<char16_t*>(key.data());
            }
            out[i] = char16_t(c - u'A' + u'a');
        }
    }
    return key;
}

QObject* makeControl(const QString& className, const QString& name, QWidget* container) {
    if (auto* box = qobject_cast<PictureBox*>(container)) {
        if (className == QLatin1String("VB.Label")) {
            return box->document().items().add(PictureItem::Kind::Label, name);
        }
        if (className == QLatin1String("VB.Textbox")) {
            return box->document().items().add(PictureItem::Kind::TextBox, name);
        }
    }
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

Controls::Controls(const QStringList& designNames) {
    for (const QString& name : designNames) {
        designNames_.insert(folded(name));
    }
}

// Control names are matched without regard to letter case, as the form designer does.
bool Controls::contains(const QString& name) const {
    return holds(folded(name));
}

bool Controls::holds(const QString& key) const {
    return designNames_.contains(key) || added_.contains(key);
}

QObject* Controls::add(const QString& className, const QString& name, QWidget* container) {
    if (container == nullptr) {
        throw ControlError("a control needs a container");
    }
    if (name.isEmpty()) {
        throw ControlError("a control needs a name");
    }
    const QString key = folded(name);
    if (holds(key)) {
        throw ControlError(QStringLiteral("There is already a control with the name '%1'.")
                               .arg(name)
                               .toStdString());
    }
    QObject* control = makeControl(className, name, container);
    if (control == nullptr) {
        throw ControlError(
            QStringLiteral("Invalid class string '%1'.").arg(className).toStdString());
    }
    added_.insert(key, control);
    // A control deleted with its container no longer holds its name or its place in the count.
    if (auto* box = qobject_cast<PictureBox*>(container); box && !qobject_cast<QWidget*>(control)) {
        // The picture's items are told of by the box, with one connection for all of them.
        if (!boxes_.contains(box)) {
            boxes_.insert(box);
            QObject::connect(&box->document().items(), &PictureItems::itemGone, watcher_.get(),
                             [this](const QString& gone) { added_.remove(folded(gone)); });
            QObject::connect(box, &QObject::destroyed, watcher_.get(),
                             [this, box] { boxes_.remove(box); });
        }
        return control;
    }
    control->setObjectName(name);
    static_cast<QWidget*>(control)->hide();
    QObject::connect(control, &QObject::destroyed, watcher_.get(),
                     [this, key] { added_.remove(key); });
    return control;
}

QString Controls::nameOf(const QObject* control) {
    if (const auto* item = qobject_cast<const PictureItem*>(control)) {
        return item->name();
    }
    return control ? control->objectName() : QString();
}

void Controls::remove(QObject* control) {
    if (control == nullptr) {
        return;
    }
    const QString key = folded(nameOf(control));
    if (added_.value(key) != control) {
        return;  // design controls stay; unknown ones are not ours to delete
    }
    delete control;  // forgets it through its destroyed signal
}

}  // namespace platform
