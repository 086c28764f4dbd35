#include "platform/MultiLineBox.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace platform {

namespace {

// What the box shows for a text: each CR LF pair breaks the line once.
QString shownText(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

}  // namespace

MultiLineBox::MultiLineBox(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    // Columns grow by a line per mark; there is nothing to undo in them.
    document()->setUndoRedoEnabled(false);
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    document()->setDefaultTextOption(option);
    // One shown line per stored line, so the k-th lines of neighbouring columns stay side by
    // side; a value wider than its column is cut at the column's edge.
    setLineWrapMode(QTextEdit::NoWrap);
}

void MultiLineBox::setText(const QString& text) {
    text_ = text;
    setPlainText(shownText(text));
}

void MultiLineBox::appendLine(const QString& value) {
    if (text_.endsWith(QLatin1Char('\r')) && value.startsWith(QLatin1Char('\n'))) {
        // The new text joins a CR LF pair across the old end: show it all again.
        setText(text_ + value + QLatin1String("\r\n"));
        return;
    }
    text_ += value + QLatin1String("\r\n");
    // Adding at the end keeps the cost of a line independent of the lines above it.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(shownText(value + QLatin1String("\r\n")));
}

}  // namespace platform
