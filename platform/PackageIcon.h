#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace platform {

// A packaged shortcut: an icon above the caption "Open Database". A double-click opens the
// target file with the program the desktop associates with it, and says when that failed (or
// when there is no file to open).
class PackageIcon : public QWidget {
    Q_OBJECT

  public:
    // Opens a file; false when it could not be opened.
    using Opener = std::function<bool(const QString& path)>;

    explicit PackageIcon(QWidget* parent = nullptr);

    const QString& target() const { return target_; }
    void setTarget(const QString& path) { target_ = path; }
    // Replaces the desktop opener (tests).
    void setOpener(Opener opener) { opener_ = std::move(opener); }
    QString caption() const;

    // The desktop's opener: QDesktopServices on the file's URL.
    static Opener desktopOpener();

  Q_SIGNALS:
    // A double-click did not open a file: there is no target, or the desktop could not open it.
    void notOpened(const QString& target);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    QLabel* icon_;
    QLabel* caption_;
    QString target_;
    Opener opener_;
};

}  // namespace platform
