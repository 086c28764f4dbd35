#include "platform/PackageIcon.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

namespace platform {

namespace {

constexpr int kIconSize = 32;

// A hard drive seen from the front: a grey case with a slot and a green light. Drawn here
// rather than taken from the style, whose pictures are files that would be read at start-up.
QPixmap driveIcon() {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(2.5, 9.5, 27.0, 14.0);
    QLinearGradient shade(body.topLeft(), body.bottomLeft());
    shade.setColorAt(0.0, QColor(235, 235, 235));
    shade.setColorAt(1.0, QColor(160, 160, 160));
    painter.setPen(QPen(QColor(70, 70, 70), 1.0));
    painter.setBrush(shade);
    painter.drawRoundedRect(body, 2.5, 2.5);
    painter.setPen(QPen(QColor(90, 90, 90), 1.0));
    painter.drawLine(QPointF(6.0, 19.5), QPointF(20.0, 19.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 200, 60));
    painter.drawEllipse(QPointF(25.0, 19.5), 1.8, 1.8);
    painter.end();
    return pixmap;
}

}  // namespace

PackageIcon::PackageIcon(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      caption_(new QLabel(QStringLiteral("Open Database"), this)),
      opener_(desktopOpener()) {
    icon_->setPixmap(driveIcon());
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
    if (target_.isEmpty() || !opener_ || !opener_(target_)) {
        Q_EMIT notOpened(target_);
    }
}

}  // namespace platform
