#include "display/StoredMapDisplay.h"

#include "mapdb/MarkStore.h"
#include "platform/Dialogs.h"
#include "platform/PictureBox.h"
#include "platform/PictureFile.h"
#include "shell/MarkFigure.h"
#include "shell/MarkLabels.h"
#include "shell/RuntimeControls.h"
#include "ui_form1.h"

#include <QStatusBar>

namespace display {

void StoredMapDisplay::attach(shell::Form1& form) {
    form_ = &form;
    columns_ = shell::ListColumns(form.ui());
}

void StoredMapDisplay::openStoredMap() {
    if (!form_) {
        return;
    }
    if (!shell::askForMapPicture(*form_)) {
        return;
    }
    const platform::CommonDialog& dialog = form_->commonDialog1();
    platform::LoadedPicture loaded = platform::loadPicture(dialog.fileName());
    if (loaded.image.isNull()) {
        dialogs_.message(form_, loaded.error);
        return;
    }
    Ui::Form1& ui = form_->ui();
    ui.Picture1->setPicture(loaded.image);
    loaded.image = QImage();  // the box holds the only reference: drawing copies nothing
    // The map shown is the map being marked, whether or not it has stored marks yet: new marks
    // go under its name.
    const QString mapName = dialog.fileTitle();
    ui.Text9->setText(mapName);
    ui.Text11->setText(mapName);
    ui.Text11->setVisible(true);

    try {
        drawMarksOf(mapName);
    } catch (const platform::DbError& error) {
        dialogs_.message(form_, QStringLiteral("The stored marks of %1 could not be read.\n%2")
                                    .arg(mapName, error.text()));
    }
}

StoredMapDisplay::Outcome StoredMapDisplay::drawMarksOf(const QString& mapName) {
    Outcome outcome;
    if (!form_) {
        return outcome;
    }
    Ui::Form1& ui = form_->ui();
    platform::PictureBox& box = *ui.Picture1;
    store_.visitMarksOfMap(mapName, [&](const mapdb::StoredMark& stored) {
        const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
        const std::optional<shell::Figure> figure =
            mark ? shell::storedFigure(*mark) : std::nullopt;
        if (!figure) {
            ++outcome.skipped;
            return true;
        }
        // The figure uses the picture's pen as the last preview left it.
        shell::drawFigure(box, *figure, shell::Pen::ByShape);

        const double x = double(mark->start.x) + kLabelOffsetX;
        const double y = figure->start.y();
        QObject* item = shell::addMarkLabel(*form_, QPointF(x, y), mark->item);
        QObject* area =
            shell::addMarkLabel(*form_, QPointF(x, y + kAreaLabelOffsetY), mark->quantity);
        labels_.store(outcome.drawn, item, area);
        columns_.appendMark(mark->item, mark->quantity, mark->start, mark->end);
        ++outcome.drawn;
        return true;
    });

    if (outcome.skipped > 0) {
        form_->statusBar()->showMessage(
            QStringLiteral("%1 stored mark(s) of %2 could not be read and were skipped.")
                .arg(outcome.skipped)
                .arg(mapName));
    } else {
        form_->statusBar()->clearMessage();
    }
    return outcome;
}

}  // namespace display
