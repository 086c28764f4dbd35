/*
 * Asks the user through Qt's modal dialogs and turns their different signs of a cancelled dialog
 * into one empty optional or false. Nothing is kept between calls, and each returns once the user
 * has closed the dialog.
 */
#include "platform/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace platform {

namespace {
std::optional<QString> chosen(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;  // the user cancelled
    }
    return path;
}
}  // namespace

std::optional<QString> QtDialogs::openFile(QWidget* parent, const QString& title,
                                           const QString& filter, const QString& start) {
    // Qt takes the start before the filter, the reverse of this interface; both are strings, so a
    // mix-up would still compile.
    return chosen(QFileDialog::getOpenFileName(parent, title, start, filter));
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const QString& title,
                                           const QString& filter, const QString& start) {
    return chosen(QFileDialog::getSaveFileName(parent, title, start, filter));
}

bool QtDialogs::choosePrinter(QWidget* parent, QPrinter& printer) {
    // The dialog works on the caller's printer itself, so accepted settings are in it on return.
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtDialogs::message(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QString::fromUtf8(kMessageTitle), text, QMessageBox::Ok);
}

bool QtDialogs::ask(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QString::fromUtf8(kMessageTitle), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::askText(QWidget* parent, const QString& text,
                                          const QString& start) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, QString::fromUtf8(kMessageTitle), text,
                                                 QLineEdit::Normal, start, &ok);
    // Only ok tells a cancel: an empty line confirmed with OK is an answer and comes back as an
    // empty string.
    if (!ok) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace platform
