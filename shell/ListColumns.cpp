/*
 * Keeps six text boxes in step as the columns of one list. The boxes' own text is the only record;
 * nothing but pointers to them is held here. A mark's lines arrive either all at once or in two
 * halves, and between the halves the two end columns are one line short. Later edits find a line
 * by counting CR LF pairs, so they stay right only while every mark has its line in each column.
 */
#include "shell/ListColumns.h"

#include "platform/Convert.h"
#include "platform/MultiLineBox.h"
#include "ui_form1.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace shell {

namespace {
// These values index boxes_, so their order must match the order of the boxes in the constructor.
enum Column { kItem, kArea, kStartX, kStartY, kEndX, kEndY };
}  // namespace

ListColumns::ListColumns(Ui::Form1& ui)
    : boxes_{ui.Text1, ui.Text2, ui.Text3, ui.Text4, ui.Text14, ui.Text15} {}

void ListColumns::appendStart(const QString& item, const QString& area, platform::MapPoint start) {
    boxes_[kItem]->appendLine(item);
    boxes_[kArea]->appendLine(area);
    boxes_[kStartX]->appendLine(platform::singleToText(start.x));
    boxes_[kStartY]->appendLine(platform::singleToText(start.y));
}

void ListColumns::appendEnd(platform::MapPoint end) {
    boxes_[kEndX]->appendLine(platform::singleToText(end.x));
    boxes_[kEndY]->appendLine(platform::singleToText(end.y));
}

void ListColumns::appendMark(const QString& item, const QString& area, platform::MapPoint start,
                             platform::MapPoint end) {
    appendStart(item, area, start);
    appendEnd(end);
}

void ListColumns::reserve(int marks) {
    for (platform::MultiLineBox* box : boxes_) {
        box->reserveLines(marks);
    }
}

ListColumns::Position ListColumns::position() const {
    Position position;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        position.lengths[i] = boxes_[i]->text().size();
    }
    return position;
}

// Cuts each column back to its recorded length and leaves shorter ones alone. With "1\r\n2\r\n"
// the recorded length is 6; after "3\r\n" is appended the text has 9 characters and the last 3 go.
// This holds only if the text before that point has not changed since position() was called.
void ListColumns::takeBack(const Position& position) {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const QString& text = boxes_[i]->text();
        if (text.size() > position.lengths[i]) {
            boxes_[i]->setText(text.left(position.lengths[i]));
        }
    }
}

namespace {

// Where line `line` stands in a column's text: its first character, its length without the
// CR LF, and whether a CR LF ends it. Nothing when the column has no such line.
struct LineSpan {
    qsizetype from = 0;
    qsizetype length = 0;
    bool ended = false;
};
std::optional<LineSpan> lineSpan(const QString& text, int line) {
    static const QString kEnd = QStringLiteral("\r\n");
    qsizetype from = 0;
    for (int i = 0; i < line; ++i) {
        const qsizetype end = text.indexOf(kEnd, from);
        if (end < 0) {
            return std::nullopt;
        }
        from = end + kEnd.size();
    }
    const qsizetype end = text.indexOf(kEnd, from);
    if (end < 0) {
        // A last line without CR LF is a line only when it holds something.
        return from < text.size() ? std::optional(LineSpan{from, text.size() - from, false})
                                  : std::nullopt;
    }
    return LineSpan{from, end - from, true};
}

}  // namespace

void ListColumns::removeLine(int line) {
    for (platform::MultiLineBox* box : boxes_) {
        QString text = box->text();
        if (const auto span = lineSpan(text, line)) {
            // The 2 takes the CR LF along, or an empty line would stay behind and the later lines
            // would not move up.
            box->setText(text.remove(span->from, span->length + (span->ended ? 2 : 0)));
        }
    }
}

void ListColumns::setItemAndArea(int line, const QString& item, const QString& area) {
    // Only the characters before the CR LF are replaced, so the line count stays the same as long
    // as the new value holds no CR LF itself. A column without that line is left as it is.
    for (const auto& [column, value] : {std::pair{kItem, &item}, std::pair{kArea, &area}}) {
        platform::MultiLineBox* box = boxes_[column];
        QString text = box->text();
        if (const auto span = lineSpan(text, line)) {
            box->setText(text.replace(span->from, span->length, *value));
        }
    }
}

int ListColumns::lineCount() const {
    int most = 0;
    for (const platform::MultiLineBox* box : boxes_) {
        const QStringList& lines = box->lines();
        // An empty last entry is what follows a closing CR LF, not a line: three entries with the
        // last one empty count as two. The list must have at least one entry for last() to be
        // valid.
        most = std::max(most, int(lines.size()) - (lines.last().isEmpty() ? 1 : 0));
    }
    return most;
}

int ListColumns::visibleLineCount() const {
    return boxes_[kItem]->visibleLineCount();
}

void ListColumns::scrollTo(int firstLine) {
    for (platform::MultiLineBox* box : boxes_) {
        box->scrollLines(firstLine - box->firstVisibleLine());
    }
}

}  // namespace shell
