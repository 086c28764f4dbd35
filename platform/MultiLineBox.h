#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

namespace platform {

// A multi-line text box for the list columns: it keeps its text exactly as set (lines end in
// CR LF) and shows one line per CR LF, centred, from its first visible line down. A line wider
// than the box is cut at its edges, never wrapped, so the k-th lines of neighbouring columns
// stay side by side. It paints only the lines in view, so a column of many thousands of marks
// costs no more to grow or to show than a short one. Its lines show in the palette's colours of
// an active text box, also while the box is disabled.
class MultiLineBox : public QFrame {
    Q_OBJECT

  public:
    explicit MultiLineBox(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // Appends value followed by CR LF.
    void appendLine(const QString& value);
    // Makes room for this many more lines at once, so appending them never stops to grow.
    void reserveLines(int more) { lines_.reserve(lines_.size() + more); }

    // The shown lines: the text split at each CR LF (the last one is what follows the last
    // CR LF, often empty).
    const QStringList& lines() const { return lines_; }
    int firstVisibleLine() const { return firstVisible_; }
    // Scrolls by whole lines (positive: towards the end), as far as there are lines.
    void scrollLines(int count);
    // How many whole lines the box shows at once.
    int visibleLineCount() const;

  Q_SIGNALS:
    // The text changed, and with it perhaps the number of lines.
    void linesChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Asks for the whole box to be painted anew (a line or the scrolling changed).
    void updateAll();

    QString text_;
    QStringList lines_{QString()};
    int firstVisible_ = 0;
    bool wholeUpdateAsked_ = false;  // since the last paint
};

}  // namespace platform
