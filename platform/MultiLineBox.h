#pragma once

#include <QString>
#include <QTextEdit>

namespace platform {

// A multi-line text box that keeps its text exactly as set (lines end in CR LF) and shows one
// line per CR LF, centred.
class MultiLineBox : public QTextEdit {
    Q_OBJECT

public:
    explicit MultiLineBox(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // Appends value followed by CR LF.
    void appendLine(const QString& value);

private:
    QString text_;
};

}  // namespace platform
