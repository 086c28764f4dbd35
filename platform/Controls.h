#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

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
    explicit Controls(const QStringList& designNames);

    int count() const { return int(designNames_.size() + added_.size()); }
    bool contains(const QString& name) const;

    // Makes a hidden control of a class ("VB.Label", "VB.Textbox", "VB.Shape") named name,
    // in container. Throws ControlError for a name in use or an unknown class. On a picture
    // box, labels and text boxes are items the box draws itself (PictureItem); elsewhere, and
    // a shape anywhere, they are widgets. A label is transparent and sizes itself to its
    // caption.
    QObject* add(const QString& className, const QString& name, QWidget* container);
    // Makes room for this many more controls at once, so adding them never stops to grow the
    // collection (a reopen of many marks adds two labels each).
    void reserve(int more) { added_.reserve(added_.size() + more); }

    // Forgets a control added at run time and deletes it (taking back a mark's labels).
    void remove(QObject* control);
    // A control's name: a widget's object name, or a picture item's name.
    static QString nameOf(const QObject* control);

  private:
    // Whether a case-folded name is a design name or an added control's.
    bool holds(const QString& key) const;

    // Names are matched without regard to letter case; the sets hold them case-folded, so a
    // look-up costs the same however many controls the window holds.
    QSet<QString> designNames_;
    QHash<QString, QObject*> added_;
    QSet<const QObject*> boxes_;  // picture boxes whose items are in the collection
    // Context of the connections that forget a control deleted with its container; going
    // first, it disconnects them before the sets are gone.
    std::unique_ptr<QObject> watcher_ = std::make_unique<QObject>();
};

}  // namespace platform
