#include "display/StoredMapDisplay.h"

#include "mapdb/MapDatabase.h"
#include "mapdb/Marks.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "platform/PictureBox.h"
#include "platform/PictureFile.h"
#include "shell/Form1.h"
#include "shell/MarkLabels.h"
#include "shell/RuntimeControls.h"
#include "ui_form1.h"

#include <QStatusBar>

#include <cfloat>
#include <cmath>
#include <optional>

namespace display {

namespace {

// A stored coordinate as the single-precision number it was stored as; nothing when the value
// is missing, not a number, or beyond what a single-precision number holds.
std::optional<float> storedNumber(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || std::abs(number) > double(FLT_MAX)) {
        return std::nullopt;
    }
    return float(number);
}

// A stored mark in the form it is drawn and listed in.
struct Mark {
    float x, y, x2, y2;            // as stored, for the columns
    double drawY, drawX2, drawY2;  // rounded to whole units for drawing
    QString item, quantity, shape;
};

std::optional<Mark> readable(const mapdb::StoredMark& stored) {
    const auto x = storedNumber(stored.x);
    const auto y = storedNumber(stored.y);
    const auto x2 = storedNumber(stored.x2);
    const auto y2 = storedNumber(stored.y2);
    if (!x || !y || !x2 || !y2 || stored.item.isNull() || stored.quantity.isNull() ||
        stored.shape.isNull()) {
        return std::nullopt;
    }
    const auto roundedY = platform::roundHalfEven(*y);
    const auto roundedX2 = platform::roundHalfEven(*x2);
    const auto roundedY2 = platform::roundHalfEven(*y2);
    if (!roundedY || !roundedX2 || !roundedY2) {
        return std::nullopt;
    }
    return Mark{*x,
                *y,
                *x2,
                *y2,
                double(*roundedY),
                double(*roundedX2),
                double(*roundedY2),
                stored.item.toString(),
                stored.quantity.toString(),
                stored.shape.toString()};
}

}  // namespace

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
    form_->ui().Picture1->setPicture(loaded.image);

    try {
        auto connection = mapdb::openDatabase(mapdb::connectionString(), folder_);
        drawMarksOf(*connection, dialog.fileTitle());
    } catch (const platform::DbError& error) {
        dialogs_.message(form_, QStringLiteral("The stored marks could not be read from %1:\n%2")
                                    .arg(mapdb::databasePath(folder_), error.text()));
    }
}

StoredMapDisplay::Outcome StoredMapDisplay::drawMarksOf(platform::Connection& connection,
                                                        const QString& mapName) {
    Outcome outcome;
    if (!form_) {
        return outcome;
    }
    Ui::Form1& ui = form_->ui();
    platform::PictureBox& box = *ui.Picture1;
    const std::vector<mapdb::StoredMark> marks = mapdb::marksOfMap(connection, mapName);

    ui.Text11->setVisible(true);
    for (const mapdb::StoredMark& stored : marks) {
        const std::optional<Mark> mark = readable(stored);
        if (!mark) {
            ++outcome.skipped;
            continue;
        }
        ui.Text11->setText(mapName);
        ui.Text9->setText(mapName);

        // The figure uses the picture's pen as the last preview left it.
        const QPointF start(double(mark->x), mark->drawY);
        if (mark->shape == QLatin1String("Square")) {
            box.setDrawWidth(1);
            box.lineBox(start, QPointF(mark->drawX2, mark->drawY2));
        } else if (mark->shape == QLatin1String("Circle")) {
            const auto radius = platform::roundHalfEven(std::abs(double(mark->x) - mark->drawX2));
            box.setDrawWidth(50);
            box.circle(start, double(radius.value_or(0)));
        }

        QWidget* item =
            shell::addMarkLabel(*form_, QPointF(double(mark->x) + 5, mark->drawY), mark->item);
        QWidget* area = shell::addMarkLabel(*form_, QPointF(double(mark->x) + 5, mark->drawY + 20),
                                            mark->quantity);
        labels_.store(outcome.drawn, item, area);

        ui.Text1->appendLine(mark->item);
        ui.Text2->appendLine(mark->quantity);
        ui.Text3->appendLine(platform::singleToText(mark->x));
        ui.Text4->appendLine(platform::singleToText(mark->y));
        ui.Text14->appendLine(platform::singleToText(mark->x2));
        ui.Text15->appendLine(platform::singleToText(mark->y2));
        ++outcome.drawn;
    }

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
