/*
 * Shows a map picture on the main window and draws stored marks over it one at a time, as a reader
 * elsewhere hands them in. The walk is the shared state: beginning one replaces walk_, drawNext
 * adds to its counts, and endWalk empties it before reporting. A mark that arrives outside a walk
 * goes through the same drawMark, so the window's list of shown marks and its columns gain their
 * entries together. attach has to come first, because without a window nothing is drawn.
 */
#include "display/StoredMapDisplay.h"

#include "figures/MarkFigure.h"
#include "mapdb/MarkStore.h"
#include "platform/Controls.h"
#include "platform/Convert.h"
#include "platform/Failure.h"
#include "platform/PictureBox.h"
#include "platform/PictureFile.h"
#include "platform/PictureItem.h"
#include "shell/MarkTextSlots.h"
#include "shell/RuntimeControls.h"
#include "ui_form1.h"

#include <QLocale>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <limits>
namespace display {

namespace {
// A map's name as messages quote it.
QString quoted(const QString& mapName) {
    return QLatin1Char('"') + mapName + QLatin1Char('"');
}
}  // namespace

void StoredMapDisplay::attach(shell::Form1& form) {
    form_ = &form;
    columns_ = shell::ListColumns(form.ui());
}

std::optional<QString> StoredMapDisplay::showChosenPicture() {
    if (!form_) {
        return std::nullopt;
    }
    if (!shell::askForMapPicture(*form_)) {
        return std::nullopt;
    }
    const platform::CommonDialog& dialog = form_->commonDialog1();
    platform::LoadedPicture loaded = platform::loadPicture(dialog.fileName());
    // Whatever can fail comes before the walk is dropped, so a cancelled dialog or an unreadable
    // file leaves the old picture, names and walk as they were.
    if (loaded.image.isNull()) {
        if (loaded.failure) {
            failures_.tell(*loaded.failure, QStringLiteral("The map could not be reopened"));
        }
        return std::nullopt;
    }
    walk_.reset();  // the marks of a walk begun before belong to the picture that goes
    Ui::Form1& ui = form_->ui();
    ui.Picture1->document().setPicture(loaded.image);
    // The old drawings went with the old picture, and the list of shown marks has to know: a
    // figure drawn again in invert mode to take it off would now appear on the new picture
    // instead.
    form_->shownMarks().figuresGone();
    loaded.image = QImage();  // the box holds the only reference: drawing copies nothing
    // The map shown is the map being marked, whether or not it has stored marks yet: new marks
    // go under its name.
    const QString mapName = dialog.fileTitle();
    // showArrivedMark compares a mark's map name with this text, so it also decides which marks
    // arriving later are drawn.
    ui.Text9->setText(mapName);
    ui.Text11->setText(mapName);
    ui.Text11->setVisible(true);
    return mapName;
}

void StoredMapDisplay::beginMarksOf(const QString& mapName) {
    begin(mapName, Marking::Labels, labels_);
}

void StoredMapDisplay::beginRefreshedMap(const QString& mapName, const QImage& workingCopy,
                                         shell::MarkTextSlots& boxes) {
    walk_.reset();
    if (!form_) {
        return;
    }
    Ui::Form1& ui = form_->ui();
    ui.Picture1->document().setPicture(workingCopy);
    form_->shownMarks().figuresGone();
    ui.Text9->setText(mapName);
    begin(mapName, Marking::TextBoxes, boxes);
}

// A font 16 pixels high gives 20 pixels, which is 10 units at 2 pixels per unit.
double StoredMapDisplay::boxHeight(const platform::PictureBox& picture) {
    const int pixels = picture.fontMetrics().height() + 4;
    return double(pixels) / picture.document().scale().pixelsPerUnitY();
}

double StoredMapDisplay::boxWidth(const platform::PictureBox& picture, const QString& text) {
    // The text, a margin of two pixels each side, the border and a pixel of air each side.
    const int pixels = picture.fontMetrics().horizontalAdvance(text) + 2 * 2 + 2 * 1 + 2;
    // Rounded up to a whole unit so the text still fits. At 2 pixels per unit, a text 131 pixels
    // wide needs 139 pixels, or 69.5 units, and gets 70; one of 100 pixels needs 54 units and gets
    // kBoxWidth.
    return std::max(kBoxWidth,
                    std::ceil(double(pixels) / picture.document().scale().pixelsPerUnitX()));
}

namespace {

// A text box on the map picture with its top-left corner at a point in picture units, named
// "cmdButton" followed by the window's control count, and shown.
platform::PictureItem* addMarkBox(shell::Form1& form, QPointF at, const QString& text,
                                  std::uint32_t colour, bool border) {
    platform::Controls& controls = form.controls();
    platform::PictureBox* picture = form.ui().Picture1;
    // The name stays unique only while the control count never falls, which is why takeMarkOff
    // hides labels and boxes instead of deleting them.
    auto* box = static_cast<platform::PictureItem*>(
        controls.add(QStringLiteral("VB.Textbox"),
                     QStringLiteral("cmdButton%1").arg(controls.count()), picture));
    box->setPosition(at);
    box->setSize(
        QSizeF(StoredMapDisplay::boxWidth(*picture, text), StoredMapDisplay::boxHeight(*picture)));
    box->setText(text);
    box->setBorder(border);
    box->setBackground(QColor(platform::bgrColour(colour)));
    box->setAlignment(Qt::AlignCenter);
    box->setVisible(true);
    return box;
}

}  // namespace

// Both checks come before the first drawing call, so a refused mark leaves nothing on the picture,
// in the list or in the columns. After them the list entry and the column lines are added at the
// same position, which takeMarkOff and relabelMark rely on when they use one position for both.
bool StoredMapDisplay::drawMark(const mapdb::StoredMark& stored, Marking marking,
                                QObject** itemBox) {
    const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
    const std::optional<figures::Figure> figure =
        mark ? figures::storedFigure(*mark) : std::nullopt;
    if (!figure) {
        return false;
    }
    platform::PictureDocument& picture = form_->ui().Picture1->document();
    const double y = figure->start.y();
    QObject* item = nullptr;
    QObject* area = nullptr;
    if (marking == Marking::Labels) {
        // The figure uses the picture's pen as the last preview left it.
        figures::drawFigure(picture, *figure, figures::Pen::ByShape);
        const figures::LabelPlaces places = figures::labelPlaces(*mark, *figure);
        item = shell::addMarkLabel(*form_, places.item, mark->item);
        area = shell::addMarkLabel(*form_, places.area, mark->quantity);
    } else {
        figures::drawFigure(picture, *figure, figures::Pen::AsItIs);
        const double x = double(mark->start.x);
        item = addMarkBox(*form_, QPointF(x, y), mark->item, kItemBoxColour, false);
        area = addMarkBox(*form_, QPointF(x, y + figures::kAreaLabelOffsetY), mark->quantity,
                          kAreaBoxColour, true);
        *itemBox = item;
    }
    // The pen is read after the figure is drawn, since drawing by shape may change it. takeMarkOff
    // needs this very pen: inverting with another width would not restore the same pixels.
    form_->shownMarks().add({stored.key, figure, picture.pen(), true, item, area});
    columns_.appendMark(mark->item, mark->quantity, mark->start, mark->end);
    return true;
}

// The key test keeps a mark from being drawn twice, which would invert its figure away and still
// add a second line to the columns. The walk's counts and the label slots are not touched here.
bool StoredMapDisplay::showArrivedMark(const mapdb::StoredMark& mark, const QString& mapName) {
    if (!form_ || mapName != form_->ui().Text9->text() ||
        !form_->ui().Picture1->document().hasPicture() ||
        !form_->shownMarks().positionsOf(mark.key).empty()) {
        return false;
    }
    QObject* itemBox = nullptr;
    return drawMark(mark, Marking::Labels, &itemBox);
}

void StoredMapDisplay::begin(const QString& mapName, Marking marking, shell::MarkTextSlots& slots) {
    walk_.reset();
    if (form_) {
        // Only the address of the slots is kept, so they must outlive the walk.
        walk_ = Walk{mapName, marking, &slots, {}, {}};
    }
}

void StoredMapDisplay::drawNext(const mapdb::StoredMark& stored) {
    if (!walk_ || !form_) {
        return;
    }
    QObject* itemBox = nullptr;
    if (!drawMark(stored, walk_->marking, &itemBox)) {
        ++walk_->outcome.skipped;
        return;
    }
    const std::vector<shell::ShownMark>& shown = form_->shownMarks().marks();
    // back() is the mark drawMark has just added. The slot number is the count of marks drawn
    // before it, so skipped marks leave no gap: of a good, a bad and a good mark, the good ones
    // get slots 0 and 1.
    walk_->slots->store(walk_->outcome.drawn, shown.back().item, shown.back().area);
    // Stays null in a walk with labels, so endWalk then leaves the keyboard where it is.
    if (itemBox) {
        walk_->lastItemBox = static_cast<platform::PictureItem*>(itemBox);
    }
    ++walk_->outcome.drawn;
}

void StoredMapDisplay::expectMarks(qint64 count) {
    if (!walk_ || !form_ || count <= 0) {
        return;
    }
    // Capped at half the int range because the count is doubled below: 3,000,000,000 becomes
    // 1,073,741,823, and twice that still fits an int.
    const int marks = int(std::min<qint64>(count, std::numeric_limits<int>::max() / 2));
    form_->shownMarks().reserve(std::size_t(marks));
    form_->controls().reserve(2 * marks);  // a mark's two labels or text boxes
    columns_.reserve(marks);
}

StoredMapDisplay::Outcome StoredMapDisplay::endWalk(
    const std::optional<platform::DbError>& failure) {
    if (!walk_) {
        return {};
    }
    // Moving from the optional does not empty it, hence the reset. Both happen before the throws
    // below, so walking() is already false when the caller catches the error.
    const Walk walk = std::move(*walk_);
    walk_.reset();
    const Outcome& outcome = walk.outcome;
    // Each item box takes the keyboard in turn as it is made: the last one keeps it.
    if (walk.lastItemBox) {
        walk.lastItemBox->setFocus();
    }
    if (!form_) {
        return outcome;
    }
    if (failure) {
        // What was read before the failure stays drawn, and the message says it is not all.
        const int read = outcome.drawn + outcome.skipped;
        platform::DbError told = *failure;
        // Skipped marks count as read, so this message is for a failure before the first mark
        // came.
        if (read == 0) {
            told.setAction(QStringLiteral("The stored marks of %1 could not be read")
                               .arg(quoted(walk.mapName)));
            throw told;
        }
        told.setAction(QStringLiteral("Not all stored marks of %1 could be read: the %2 read "
                                      "before the failure are drawn, the others are missing "
                                      "from the map")
                           .arg(quoted(walk.mapName))
                           .arg(outcome.drawn));
        form_->statusBar()->showMessage(told.action() + QLatin1Char('.'));
        throw told;
    }
    if (outcome.skipped > 0) {
        form_->statusBar()->showMessage(
            QStringLiteral("%1 stored mark(s) of %2 could not be read and were skipped.")
                .arg(outcome.skipped)
                .arg(walk.mapName));
    } else {
        // Takes away the progress text that tellProgress may have left.
        form_->statusBar()->clearMessage();
    }
    return outcome;
}

void StoredMapDisplay::tellProgress(qint64 done, qint64 total) {
    if (!form_) {
        return;
    }
    // The fixed locale gives the same thousands commas whatever the computer's own settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    form_->statusBar()->showMessage(QStringLiteral("Drawing marks: %1 of %2")
                                        .arg(english.toString(done), english.toString(total)));
}

}  // namespace display
