#include "platform/CommonDialog.h"

#include <QFileInfo>

namespace platform {

QString CommonDialog::currentFilter() {
    if (filter.isEmpty() && filterSource) {
        filter = filterSource();
    }
    return filter;
}

bool CommonDialog::showOpen() {
    return take(dialogs_.openFile(parent_, dialogTitle, currentFilter(), start()));
}

bool CommonDialog::showSave(const QString& proposal) {
    return take(dialogs_.saveFile(parent_, dialogTitle, currentFilter(),
                                  proposal.isEmpty() ? start() : proposal));
}

bool CommonDialog::showPrinter(QPrinter& printer) {
    return dialogs_.choosePrinter(parent_, printer);
}

void CommonDialog::choose(const QString& path) {
    take(QFileInfo(path).absoluteFilePath());
}

bool CommonDialog::take(const std::optional<QString>& chosen) {
    if (!chosen || chosen->isEmpty()) {
        return false;  // a cancel keeps the last choice
    }
    fileName_ = *chosen;
    fileTitle_ = QFileInfo(*chosen).fileName();
    return true;
}

// The dialog opens on the last file chosen, so Save proposes the opened map's own name.
QString CommonDialog::start() const {
    return fileName_.isEmpty() ? initialDir : fileName_;
}

}  // namespace platform
