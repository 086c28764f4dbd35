// The picture box, a view of a picture document: painting, mapping, the mouse, and the editor
// standing in for a text box item.

#include "platform/PictureBox.h"

#include "platform/Rasteriser.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

int toInt(double value) {
    return static_cast<int>(std::clamp(value, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

// Events after which a button pressed on the box is never released there.
bool losesTheRelease(QEvent::Type type) {
    switch (type) {
        case QEvent::Hide:
        case QEvent::Close:
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
        case QEvent::UngrabMouse:
            return true;
        default:
            return false;
    }
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QFrame(parent), document_(new PictureDocument(this)) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    // The box paints every pixel itself, and its picture stays put when the box grows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    // Moves without a button held are reported too: the preview anchor follows them.
    setMouseTracking(true);

    connect(document_, &PictureDocument::changed, this,
            [this](const QRect& pixels) { updatePart(pictureToWidget(pixels)); });
    connect(document_, &PictureDocument::pictureSet, this, &PictureBox::pictureSet);
    PictureItems& items = document_->items();
    // Zoomed, an item shows at its own size rather than at its pixels' view size.
    connect(&items, &PictureItems::changed, this, [this](const QRect& pixels) {
        if (!zoom_.isOne()) {
            updatePart(PictureItems::viewArea(pixels, zoom_).translated(clientOrigin()));
        }
    });
    connect(&items, &PictureItems::focusRequested, this, &PictureBox::focusOn);
    connect(&items, &PictureItems::focusItemMoved, this, &PictureBox::focusMoved);
    // With its size set to its picture, the box's whole client area is drawn on.
    document_->setCover([this] {
        return PictureDocument::Cover{autoSize_ ? clientAtOneToOne() : QSize(),
                                      palette().color(backgroundRole()).rgb()};
    });
    takeLook();
}

PictureBox::~PictureBox() {
    // The document and its items go while the box they tell of changes is still whole.
    delete document_;
    document_ = nullptr;
}

void PictureBox::pictureSet() {
    if (autoSize_ && document_->hasPicture()) {
        clientAtOne_ = document_->area();
        resize(zoom_.toView(document_->area()) + QSize(2 * frameWidth(), 2 * frameWidth()));
    }
    update();
}

// --- zoom

QSize PictureBox::clientAtOneToOne() const {
    return zoom_.isOne() ? contentsRect().size() : clientAtOne_;
}

void PictureBox::setZoom(const ViewZoom& zoom) {
    if (zoom == zoom_) {
        return;
    }
    const QSize atOne = clientAtOneToOne();
    zoom_ = zoom;
    clientAtOne_ = atOne;
    // The editor over a text box follows it to its place at the new zoom.
    if (editor_ && editor_->isVisible()) {
        if (const PictureItem* item = document_->items().focusItem()) {
            editor_->setGeometry(itemToWidget(*item));
        }
    }
    const QSize shown = zoom_.toView(atOne) + QSize(2 * frameWidth(), 2 * frameWidth());
    if (shown == size()) {
        update();
    } else {
        resize(shown);  // a box of another size is painted anew
    }
    Q_EMIT zoomChanged(zoom_);
}

void PictureBox::takeLook() {
    ItemLook look;
    look.font = font();
    look.labelText = palette().color(QPalette::WindowText);
    look.boxText = palette().color(QPalette::Text);
    look.boxBorder = palette().color(QPalette::Dark);
    document_->items().setLook(look);
}

// --- mapping

QPoint PictureBox::clientOrigin() const {
    return contentsRect().topLeft();
}

QPoint PictureBox::unitsToWidget(QPointF units) const {
    const QPointF pixels = zoom_.toView(document_->scale().toPixels(units));
    const QPoint origin = clientOrigin();
    const double x = std::isfinite(pixels.x()) ? nearestPixel(pixels.x()) : 0.0;
    const double y = std::isfinite(pixels.y()) ? nearestPixel(pixels.y()) : 0.0;
    return {toInt(x + origin.x()), toInt(y + origin.y())};
}

QPointF PictureBox::widgetToUnits(QPointF widgetPixels) const {
    return document_->scale().toUnits(zoom_.toPicture(widgetPixels - QPointF(clientOrigin())));
}

QRect PictureBox::pictureToWidget(const QRect& pixels) const {
    return zoom_.toView(pixels).translated(clientOrigin());
}

QPoint PictureBox::widgetToPicture(QPoint widgetPixel) const {
    return zoom_.shownPixel(widgetPixel - clientOrigin());
}

QRect PictureBox::itemToWidget(const PictureItem& item) const {
    return zoom_.itemRect(item.pixelRect()).translated(clientOrigin());
}

PictureItem* PictureBox::itemAt(QPoint widgetPixel) const {
    return document_->items().at(widgetPixel - clientOrigin(), zoom_);
}

// --- painting

void PictureBox::updatePart(const QRect& part) {
    if (part.isEmpty()) {
        return;
    }
    partsBounds_ |= part;
    update(++partsSincePaint_ <= kPartsPerPaint ? part : partsBounds_);
}

void PictureBox::paintEvent(QPaintEvent* event) {
    // Every part asked for is painted now.
    partsSincePaint_ = 0;
    partsBounds_ = QRect();
    QPainter painter(this);
    const QRect client = contentsRect();
    const QRegion region = event->region();
    const QColor background = palette().color(backgroundRole());

    const QRegion border = region - client;
    if (!border.isEmpty()) {
        for (const QRect& part : border) {
            painter.fillRect(part, background);
        }
        drawFrame(&painter);
    }
    const QRegion inside = region & client;
    const QRect picture = document_->hasPicture()
                              ? QRect(client.topLeft(), zoom_.toView(document_->area())) & client
                              : QRect();
    const QRegion shown = inside & picture;
    for (const QRect& part : shown) {
        if (zoom_.isOne()) {
            document_->paint(painter, client.topLeft(), part.translated(-client.topLeft()));
        } else {
            paintZoomed(painter, part);
        }
    }
    for (const QRect& part : inside - shown) {
        painter.fillRect(part, background);
    }
    PictureItems& items = document_->items();
    if (items.count() > 0) {
        painter.setClipRegion(inside);
        painter.translate(client.topLeft());
        const PictureItem* shownByEditor =
            editor_ && editor_->isVisible() ? items.focusItem() : nullptr;
        items.paint(painter, inside.translated(-client.topLeft()), shownByEditor, zoom_);
    }
}

void PictureBox::paintZoomed(QPainter& painter, const QRect& part) const {
    const QPoint origin = clientOrigin();
    const QRect view = part.translated(-origin);
    if (zoom_.magnifies()) {
        // Nearest neighbour: each view pixel takes the picture pixel it shows, read from the
        // few picture pixels under the part (no scaled copy of the picture is kept).
        const QRect source = zoom_.shownBy(view);
        const QImage from = document_->pixels(source);
        QImage out(view.size(), QImage::Format_RGB32);
        if (from.size() != source.size() || out.isNull()) {
            return;
        }
        std::vector<int> columns(std::size_t(view.width()));
        for (int x = 0; x < view.width(); ++x) {
            columns[std::size_t(x)] = zoom_.shownPixel(view.left() + x) - source.left();
        }
        int previousRow = -1;
        for (int y = 0; y < view.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            const int row = zoom_.shownPixel(view.top() + y) - source.top();
            if (row == previousRow) {
                std::copy_n(reinterpret_cast<const QRgb*>(out.constScanLine(y - 1)), view.width(),
                            line);
                continue;
            }
            previousRow = row;
            const auto* pixels = reinterpret_cast<const QRgb*>(from.constScanLine(row));
            for (int x = 0; x < view.width(); ++x) {
                line[x] = pixels[columns[std::size_t(x)]];
            }
        }
        painter.drawImage(part.topLeft(), out);
        return;
    }
    // Reduced: each view pixel is the average of the picture pixels it covers, read a strip of
    // rows at a time, so a line one pixel wide still shows and no scaled copy of the picture
    // is kept.
    const QSize area = document_->area();
    const QRgb background = palette().color(backgroundRole()).rgb();
    const int width = view.width();
    std::vector<int> bounds(std::size_t(width) + 1);  // each view column's first picture column
    for (int x = 0; x <= width; ++x) {
        bounds[std::size_t(x)] = std::clamp(zoom_.firstAveraged(view.left() + x), 0, area.width());
    }
    const int left = bounds.front();
    const int right = bounds.back();
    QImage out(view.size(), QImage::Format_RGB32);
    if (out.isNull()) {
        return;
    }
    std::vector<quint32> sums(3 * std::size_t(width));
    for (int y = 0; y < view.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const int top = std::clamp(zoom_.firstAveraged(view.top() + y), 0, area.height());
        const int bottom = std::clamp(zoom_.firstAveraged(view.top() + y + 1), 0, area.height());
        const QImage strip = right > left && bottom > top
                                 ? document_->pixels(QRect(left, top, right - left, bottom - top))
                                 : QImage();
        if (strip.isNull()) {
            std::fill_n(line, width, background);
            continue;
        }
        std::fill(sums.begin(), sums.end(), 0u);
        for (int row = 0; row < strip.height(); ++row) {
            const auto* pixels = reinterpret_cast<const QRgb*>(strip.constScanLine(row));
            quint32* sum = sums.data();
            for (int x = 0; x < width; ++x, sum += 3) {
                const int end = bounds[std::size_t(x) + 1] - left;
                for (int p = bounds[std::size_t(x)] - left; p < end; ++p) {
                    sum[0] += quint32(qRed(pixels[p]));
                    sum[1] += quint32(qGreen(pixels[p]));
                    sum[2] += quint32(qBlue(pixels[p]));
                }
            }
        }
        const quint32 rows = quint32(strip.height());
        for (int x = 0; x < width; ++x) {
            const quint32 count =
                quint32(bounds[std::size_t(x) + 1] - bounds[std::size_t(x)]) * rows;
            const quint32* sum = &sums[3 * std::size_t(x)];
            line[x] = count == 0 ? background
                                 : qRgb(int((sum[0] + count / 2) / count),
                                        int((sum[1] + count / 2) / count),
                                        int((sum[2] + count / 2) / count));
        }
    }
    painter.drawImage(part.topLeft(), out);
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // With static contents only newly exposed pixels are repainted, but the border moves with
    // the size: repaint where it was and where it is now.
    const QRect client = contentsRect();
    const QMargins margins(client.left(), client.top(), width() - 1 - client.right(),
                           height() - 1 - client.bottom());
    QRegion borders;
    for (const QSize& size : {event->oldSize(), event->size()}) {
        if (size.isValid()) {
            const QRect all(QPoint(), size);
            borders += QRegion(all) - QRegion(all.marginsRemoved(margins));
        }
    }
    update(borders);
}

void PictureBox::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PaletteChange) {
        takeLook();
    }
}

// --- the mouse

platform::MapPoint PictureBox::eventUnits(const QMouseEvent* event) const {
    const QPointF units = widgetToUnits(event->position());
    return {float(units.x()), float(units.y())};
}

bool PictureBox::pressOnTextBox(const QMouseEvent* event) {
    // A text box on the picture takes the keyboard, as one of its own would.
    PictureItem* item = itemAt(event->position().toPoint());
    if (item && item->kind() == PictureItem::Kind::TextBox) {
        item->setFocus();
        return true;
    }
    return false;
}

void PictureBox::press(const QMouseEvent* event) {
    pressed_ |= event->button();
    watchWindow(true);
    Q_EMIT mouseDown(event->button(), eventUnits(event));
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (!pressOnTextBox(event)) {
        press(event);
    }
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click event takes the place of the second press: report it as the press it is.
    if (!pressOnTextBox(event)) {
        press(event);
    }
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT mouseMove(event->buttons(), eventUnits(event));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    if (!(pressed_ & event->button())) {
        return;  // pressed elsewhere (on a text box of the picture)
    }
    pressed_ &= ~event->button();
    if (pressed_ == Qt::NoButton) {
        watchWindow(false);
    }
    Q_EMIT mouseUp(event->button(), eventUnits(event));
}

void PictureBox::loseRelease() {
    if (pressed_ == Qt::NoButton) {
        return;
    }
    pressed_ = Qt::NoButton;
    watchWindow(false);
    Q_EMIT releaseLost();
}

void PictureBox::watchWindow(bool on) {
    if (watchedWindow_) {
        watchedWindow_->removeEventFilter(this);
        watchedWindow_ = nullptr;
    }
    if (on && window() != this) {
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

bool PictureBox::event(QEvent* event) {
    if (losesTheRelease(event->type())) {
        loseRelease();
    }
    return QFrame::event(event);
}

bool PictureBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && losesTheRelease(event->type())) {
        loseRelease();
    }
    return QFrame::eventFilter(watched, event);
}

// --- the editor standing in for a text box

void PictureBox::typed(const QString& text) {
    // What is typed goes into the item the editor stands in for.
    if (PictureItem* item = document_->items().focusItem()) {
        PictureItems::setTypedText(*item, text);
    }
}

void PictureBox::focusMoved(PictureItem* item) {
    if (!editor_) {
        return;
    }
    if (item) {
        focusOn(item);  // the editor follows its item
    } else {
        editor_->hide();  // its item went
    }
}

void PictureBox::focusOn(PictureItem* item) {
    PictureItems& items = document_->items();
    if (!item || item->owner() != &items) {
        return;
    }
    if (!editor_) {
        editor_ = new QLineEdit(this);
        editor_->setAcceptDrops(false);  // a dropped picture is for the window to open
        editor_->setObjectName(QStringLiteral("pictureItemEditor"));
        connect(editor_, &QLineEdit::textEdited, this, &PictureBox::typed);
    }
    if (PictureItem* before = items.focusItem(); before && before != item) {
        update(itemToWidget(*before));
    }
    items.setFocusItem(item);
    editor_->setFrame(item->hasBorder());
    editor_->setAlignment(item->alignment());
    QPalette colours = editor_->palette();
    colours.setColor(QPalette::Base, item->background());
    editor_->setPalette(colours);
    // Under a window's style sheet a line edit takes its colours from a sheet, not from its
    // palette: the editor's own sheet gives it the item's background and border.
    editor_->setStyleSheet(
        QStringLiteral("QLineEdit { background-color: %1; border: %2; padding: 0px; }")
            .arg(item->background().name(),
                 item->hasBorder()
                     ? QStringLiteral("1px solid %1").arg(palette().color(QPalette::Dark).name())
                     : QStringLiteral("none")));
    editor_->setGeometry(itemToWidget(*item));
    if (editor_->text() != item->text()) {
        editor_->setText(item->text());
    }
    editor_->setVisible(item->isVisible());
    editor_->raise();
    editor_->setFocus(Qt::OtherFocusReason);
}

}  // namespace platform
