/*
 * Holds the small actions behind the main window's controls. The pointer position and the time
 * come from functions passed in, so a caller can supply fixed values. Clock joins a label, a timer
 * and such a time source, and each timeout rewrites the label.
 */
#include "shell/MainWindowHandlers.h"

#include "platform/CommonDialog.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace shell {

PointerSource systemPointer() {
    return [] { return QCursor::pos(); };
}

TimeSource systemTime() {
    return [] { return QTime::currentTime(); };
}

QString getCursor(const PointerSource& pointer) {
    const QPoint at = pointer();
    return QString::number(at.x()) + QStringLiteral(" = X  ,  Y = ") + QString::number(at.y());
}

void startUp(Form1& form) {
    form.ui().Picture1->setToolTip(QString::fromLatin1(kStartTooltip));
}

void insertItem(const QLineEdit& text10, QComboBox& combo7) {
    // Adding the first entry to an empty list would select it and show it; the shown text
    // stays what it was.
    const QString shown = combo7.currentText();
    combo7.addItem(text10.text());
    // Written back only if addItem changed it, so the cursor in the edit field is not disturbed
    // needlessly.
    if (combo7.currentText() != shown) {
        combo7.setEditText(shown);
    }
}

void takeFileTitle(QLineEdit& text9, const platform::CommonDialog& dialog) {
    text9.setText(dialog.fileTitle());
}

QString clockText(QTime time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

// The label is held by reference and must outlive the clock. It keeps its old text until the first
// timeout.
Clock::Clock(QLabel& label, QTimer& timer, TimeSource now, QObject* parent)
    : QObject(parent), label_(label), now_(std::move(now)) {
    connect(&timer, &QTimer::timeout, this, &Clock::tick);
    // Starting a running timer again would restart its current interval.
    if (!timer.isActive()) {
        timer.start();
    }
}

void Clock::tick() {
    label_.setText(clockText(now_()));
}

}  // namespace shell
