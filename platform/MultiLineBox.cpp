#include "platform/MultiLineBox.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace platform {

namespace {
const QString kLineEnd = QStringLiteral("\r\n");
}  // namespace

MultiLineBox::MultiLineBox(QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MultiLineBox::setText(const QString& text) {
    text_ = text;
    lines_ = text_.split(kLineEnd);
    firstVisible_ = std::min(firstVisible_, int(lines_.size()) - 1);
    updateAll();
    Q_EMIT linesChanged();
}

void MultiLineBox::appendLine(const QString& value) {
    text_ += value;
    text_ += kLineEnd;
    if (!value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'))) {
        // The value ends the last line, and an empty one follows: the CR LF added cannot pair
        // with anything before it, as the value brings no LF.
        lines_.last() += value;
        lines_.append(QString());
    } else {
        // Only the last shown line changes (and splits where the new text brings a CR LF, also
        // one that pairs with a CR at the old end).
        const QStringList tail = (lines_.takeLast() + value + kLineEnd).split(kLineEnd);
        lines_ += tail;
    }
    updateAll();
    Q_EMIT linesChanged();
}

void MultiLineBox::scrollLines(int count) {
    const int first = std::clamp(firstVisible_ + count, 0, int(lines_.size()) - 1);
    if (first != firstVisible_) {
        firstVisible_ = first;
        updateAll();
    }
}

namespace {
// Where the lines are drawn: the contents less a pixel of margin all round.
QRect lineArea(const QFrame& box) {
    return box.contentsRect().adjusted(1, 1, -1, -1);
}
}  // namespace

int MultiLineBox::visibleLineCount() const {
    return std::max(0, lineArea(*this).height() / fontMetrics().height());
}

void MultiLineBox::updateAll() {
    // Once the whole box is to be painted, a further change until the paint adds nothing.
    if (!wholeUpdateAsked_) {
        wholeUpdateAsked_ = true;
        update();
    }
}

void MultiLineBox::paintEvent(QPaintEvent* event) {
    wholeUpdateAsked_ = false;
    QPainter painter(this);
    // A column takes no input, but its lines are there to be read: they are drawn in the
    // colours of an active box even while it is disabled, never the disabled grey on grey.
    painter.fillRect(event->rect(), palette().color(QPalette::Active, QPalette::Base));
    painter.setPen(palette().color(QPalette::Active, QPalette::Text));
    const QRect area = lineArea(*this);
    painter.setClipRect(area);
    const int height = fontMetrics().height();
    const int firstShown = firstVisible_ + std::max(0, (event->rect().top() - area.top()) / height);
    for (int i = firstShown; i < lines_.size(); ++i) {
        const QRect line(area.left(), area.top() + (i - firstVisible_) * height, area.width(),
                         height);
        if (line.top() > event->rect().bottom()) {
            break;
        }
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines_[i]);
    }
    QFrame::paintEvent(event);
}

}  // namespace platform
