#include "platform/PackageIcon.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace platform {

namespace {
constexpr int kIconSize = 32;
}

PackageIcon::PackageIcon(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      caption_(new QLabel(QStringLiteral("Open Database"), this)),
      opener_(desktopOpener()) {
    icon_->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(kIconSize, kIconSize));
    icon_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption_->setWordWrap(true);
    // The whole icon answers the double-click, captions included.
    for (QLabel* part : {icon_, caption_}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(icon_, 1);
    layout->addWidget(caption_, 1);
}

QString PackageIcon::caption() const {
    return caption_->text();
}

PackageIcon::Opener PackageIcon::desktopOpener() {
    return [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

void PackageIcon::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    if (!target_.isEmpty() && opener_) {
        opener_(target_);  // the desktop reports a file it cannot open
    }
}

}  // namespace platform
