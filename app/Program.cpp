#include "app/Program.h"

#include "app/DatabaseChoice.h"
#include "app/WindowExport.h"
#include "canvas/ClearAndUndo.h"
#include "canvas/MapZoom.h"
#include "canvas/PictureFiles.h"
#include "canvas/StandBy.h"
#include "canvas/ViewScrolling.h"
#include "canvas/ViewSizing.h"
#include "display/ShownMarkChanges.h"
#include "mapdb/MarkTable.h"
#include "mapdb/SqliteMarkStore.h"
#include "platform/PackageIcon.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/Form3.h"
#include "shell/HelpWindow.h"
#include "shell/SecondaryWindows.h"
#include "shell/StructuredGraphicsControl.h"
#include "ui_form1.h"
#include "ui_form3.h"
#include "ui_form5.h"
#include "ui_markswindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>

namespace app {

Program::Program(platform::Dialogs& dialogs, platform::DataFolder folder, Sources sources)
    : Program(dialogs, folder, mapdb::openLocalStore(folder), std::move(sources)) {}

Program::Program(platform::Dialogs& dialogs, platform::DataFolder folder,
                 std::unique_ptr<mapdb::MarkStore> store, Sources sources)
    : dialogs_(dialogs),
      folder_(folder),
      sources_(std::move(sources)),
      boundary_(dialogs, [this]() -> QWidget* { return form_.get(); }),
      store_(std::move(store)),
      writes_(store_->clone()),
      pictureFiles_(dialogs, boundary_, folder),
      placement_(boundary_, writes_, labels_, sources_.pointer, &display::takeMarkOff),
      display_(boundary_, *store_, labels_),
      stream_(display_, writes_),
      // An answer of the store may come during a drag: it is no command that ends one.
      editor_(writes_, [this](const QString& what, const std::function<void()>& run) {
          return pictureEvent(what, run);
      }) {
    connect(&placement_, &placement::Placement::markCancelled, this, &Program::commandFinished);
    connect(&placement_, &placement::Placement::markTakenBack, this, &Program::commandFinished);
    connect(&writes_, &mapdb::StoreThread::busyChanged, this, &Program::showWaiting);
    connect(&writes_, &mapdb::StoreThread::markArrived, this, &Program::markArrived);
    connect(&writes_, &mapdb::StoreThread::markGone, this, &Program::markGone);
    connect(&stream_, &display::MarkStream::finished, this, &Program::marksDrawn);
    // What the Modify Data window writes shows on the main window at once.
    connect(&editor_, &editor::ModifyData::markDeleted, this, &Program::markGone);
    connect(&editor_, &editor::ModifyData::markReplaced, this,
            [this](const mapdb::StoredMark& mark) {
                if (form_) {
                    display::relabelMark(*form_, mark.key, mark.item.toString(),
                                         mark.quantity.toString());
                }
            });
    if (sources_.live) {
        writes_.watch();
    }
    // Every window shows the program's icon, which the desktop's taskbar takes from it.
    QApplication::setWindowIcon(programIcon());
    if (!sources_.settingsFile.isEmpty()) {
        try {
            const QString lastFolder =
                settingsValue(sources_.settingsFile, QString::fromLatin1(kPictureFolderKey));
            if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) {
                pictureFolder_ = lastFolder;
            }
        } catch (const platform::FileError&) {
            // An unreadable settings file only means the dialogs start where they always did.
        }
    }
    build();
}

QIcon Program::programIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/io.github.tessmar.TessmarMap.png").arg(size));
    }
    return icon;
}

// The windows go before the handlers, the Marks window first (in the reverse order of the
// members). Each window's member is empty before the window goes: what its going sets off (the
// Modify Data window's closes the store's stepping, and the store may then say it no longer
// waits) finds no half-destroyed window through it.
Program::~Program() {
    const auto letGo = [](auto& window) { const auto going = std::move(window); };
    letGo(marks_);
    letGo(help_);
    letGo(form2_);
    letGo(form3_);
    letGo(refreshWaiting_);
    letGo(form5_);
    letGo(form_);
}

namespace {

// Holds a window let go until Qt's deferred deletion of the holder, or the program's end.
class LetGo : public QObject {
  public:
    LetGo(std::unique_ptr<QWidget> window, QObject* parent)
        : QObject(parent), window_(std::move(window)) {}

  private:
    std::unique_ptr<QWidget> window_;
};

}  // namespace

void Program::retire(std::unique_ptr<QWidget> window) {
    window->hide();
    (new LetGo(std::move(window), this))->deleteLater();
}

shell::Form3& Program::exitConfirmation() {
    if (!form3_) {
        form3_ = std::make_unique<shell::Form3>();
        Ui::Form3& ui = form3_->ui();
        connect(ui.Command1, &QPushButton::clicked, this,
                [this] { command(QStringLiteral("Exit"), [] { shell::endProgram(); }); });
        connect(ui.Command2, &QPushButton::clicked, this, [this] {
            command(QStringLiteral("Exit"), [this] { shell::declineExit(*form_, *form3_); });
        });
    }
    return *form3_;
}

shell::Form2& Program::calendarWindow() {
    if (!form2_) {
        form2_ = std::make_unique<shell::Form2>();
    }
    return *form2_;
}

shell::HelpWindow& Program::helpWindow() {
    if (!help_) {
        help_ = std::make_unique<shell::HelpWindow>();
    }
    return *help_;
}

editor::MarksWindow& Program::marksWindow() {
    if (marks_) {
        return *marks_;
    }
    marks_ = std::make_unique<editor::MarksWindow>(
        writes_, *store_, [this](const QString& what, const std::function<void()>& run) {
            return command(what, run);
        });
    editor::MarksWindow& window = *marks_;
    window.setLoadedMap([this] { return form_->ui().Text9->text(); });
    editor::MarksModel& model = window.model();
    // What the window changes shows on the main window at once, as a change made by another
    // copy does (held while a reopen draws the marks).
    connect(&model, &editor::MarksModel::marksRemoved, this,
            [this](const std::vector<qint64>& keys) {
                for (const qint64 key : keys) {
                    markGone(key);
                }
            });
    // A mark put back is drawn from the rows the window put back, not read again here.
    connect(&model, &editor::MarksModel::marksRestored, this,
            [this](const std::vector<mapdb::KeyedMarkRows>& marks) {
                for (const mapdb::KeyedMarkRows& rows : marks) {
                    if (const std::optional<mapdb::MarkStore::MarkOfMap> mark =
                            mapdb::markOfRows(rows)) {
                        markArrived(mark->mark, mark->mapName, false);
                    }
                }
            });
    connect(&model, &editor::MarksModel::markRelabelled, this,
            [this](qint64 key, const QString& item, const QString& area) {
                display::relabelMark(*form_, key, item, area);
            });
    // A selection is no command, but those who follow the window's state see it.
    connect(window.ui().table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Program::commandFinished);
    // Nor are the counts and sums, which come after the command that asked for them.
    connect(&model, &editor::MarksModel::countsChanged, this, &Program::commandFinished);
    // Marks stored, changed or deleted elsewhere, and those placed on the map, show in the
    // table too.
    connect(&writes_, &mapdb::StoreThread::markArrived, &window,
            &editor::MarksWindow::followChanges);
    connect(&writes_, &mapdb::StoreThread::markGone, &window, &editor::MarksWindow::followChanges);
    connect(&writes_, &mapdb::StoreThread::appended, &window, &editor::MarksWindow::followChanges);
    connect(&editor_, &editor::ModifyData::markDeleted, &window,
            &editor::MarksWindow::followChanges);
    connect(&editor_, &editor::ModifyData::markReplaced, &window,
            &editor::MarksWindow::followChanges);
    connect(&window, &editor::MarksWindow::jumpRequested, this,
            [this](const mapdb::MarkRow& row) { jumpTo(row); });
    return window;
}

void Program::jumpTo(const mapdb::MarkRow& row) {
    mapdb::StoredMark stored;
    stored.key = row.key;
    stored.item = row[mapdb::MarkColumn::Item];
    stored.quantity = row[mapdb::MarkColumn::Area];
    stored.shape = row[mapdb::MarkColumn::Shape];
    stored.x = row[mapdb::MarkColumn::X1];
    stored.y = row[mapdb::MarkColumn::Y1];
    stored.x2 = row[mapdb::MarkColumn::X2];
    stored.y2 = row[mapdb::MarkColumn::Y2];
    const std::optional<mapdb::CheckedMark> mark = mapdb::checkMark(stored);
    if (!mark) {
        marks_->tell(QStringLiteral("Mark %1 has no place that can be shown.").arg(row.key));
        return;
    }
    const std::optional<figures::Figure> figure = figures::storedFigure(*mark);
    // A square's middle, or a circle's centre.
    const QPointF middle = figure && figure->shape == mapdb::Shape::Square
                               ? (figure->start + figure->end) / 2
                               : mark->start.toPointF();
    display::centreOn(*form_, middle);
    if (figure) {
        display::flashFigure(*form_, *figure);
    }
    form_->raise();
}

QList<QWidget*> Program::secondaryWindows() const {
    QList<QWidget*> windows;
    for (QWidget* window : std::initializer_list<QWidget*>{form3_.get(), form2_.get(), help_.get(),
                                                           form5_.get(), marks_.get()}) {
        if (window) {
            windows.push_back(window);
        }
    }
    return windows;
}

bool Program::command(const QString& what, const std::function<void()>& run) {
    // A command that comes while a drag is held (a shortcut, say) may open a dialog that
    // takes the mouse: the drag is finished first, where its preview showed it.
    boundary_.run(QStringLiteral("Finishing the mark"), [this] { placement_.releaseLost(); });
    const bool done = boundary_.run(what, run);
    Q_EMIT commandFinished();
    return done;
}

bool Program::pictureEvent(const QString& what, const std::function<void()>& run) {
    const bool done = boundary_.run(what, run);
    Q_EMIT commandFinished();
    return done;
}

void Program::build() {
    form_ = std::make_unique<shell::Form1>(dialogs_);
    shell::Form1& form = *form_;
    Ui::Form1& ui = form.ui();
    pictureFiles_.attach(form);
    placement_.attach(form);
    display_.attach(form);
    shell::startUp(form);
    // The clock is the window's: it goes with it.
    new shell::Clock(*ui.Label4, form.timer2(), sources_.time, &form);
    // "Open Database" opens the file the marks are kept in; a team database is no file, and
    // the icon then names it.
    if (!pictureFolder_.isEmpty()) {
        form.commonDialog1().initialDir = pictureFolder_;
    }
    ui.OLE2->setTarget(store_->filePath());
    ui.OLE2->setToolTip(store_->label());
    wire(ui.OLE2, &platform::PackageIcon::notOpened, [this](const QString& target) {
        command(QStringLiteral("Open Database"), [this, target] {
            if (target.isEmpty()) {
                dialogs_.message(form_.get(),
                                 QStringLiteral("The marks are kept in the team database "
                                                "%1, which is no file to open here.")
                                     .arg(store_->label()));
            } else {
                throw platform::FileError(
                    QStringLiteral("The database file \"%1\"")
                        .arg(QDir::toNativeSeparators(target)),
                    QStringLiteral("could not be opened: the desktop has no program for it, or "
                                   "the file is not there"),
                    QStringLiteral("Install a program that opens SQLite files, or read it with "
                                   "sqlite3 in a terminal."));
            }
        });
    });

    wire(ui.Open, &QAction::triggered, [this] {
        command(QStringLiteral("Open Image"), [this] {
            stopDrawingMarks();  // they belong to the picture that goes
            if (pictureFiles_.openImage()) {
                rememberPictureFolder(form_->commonDialog1().fileName());
            }
        });
    });
    wire(ui.Save, &QAction::triggered,
         [this] { command(QStringLiteral("Save"), [this] { pictureFiles_.save(); }); });
    wire(ui.Export, &QAction::triggered, [this] {
        command(QStringLiteral("Export..."), [this] {
            writes_.settle();  // the marks placed so far go out too
            const QString mapName = form_->ui().Text9->text();
            WindowExport exporting(dialogs_, canvas::workingCopyPath(folder_),
                                   pictureFiles_.mapFile(), exportCrs_);
            const std::optional<mapexport::ExportOutcome> outcome =
                exporting.run(form_.get(), *store_, mapName);
            exportCrs_ = exporting.crs();
            if (outcome && outcome->problem == mapexport::Problem::None) {
                form_->statusBar()->showMessage(
                    QStringLiteral("Exported %1 marks of %2.").arg(outcome->written).arg(mapName));
            }
        });
    });
    wire(ui.Print, &QAction::triggered,
         [this] { command(QStringLiteral("Print"), [this] { pictureFiles_.print(); }); });
    wire(ui.Loads, &QAction::triggered, [this] {
        command(QStringLiteral("Open Tessmar Image...."), [this] {
            stopDrawingMarks();
            if (const std::optional<QString> mapName = display_.showChosenPicture()) {
                pictureFiles_.mapPictureShown(form_->commonDialog1().fileName());
                rememberPictureFolder(form_->commonDialog1().fileName());
                // Read after the marks placed so far, which the store's thread writes first.
                streamRefreshes_ = false;
                stream_.reopen(*mapName);
            }
        });
    });
    wire(ui.Delet, &QAction::triggered,
         [this] { command(QStringLiteral("Clear Form"), [this] { canvas::clearForm(*this); }); });
    wire(ui.Undo, &QAction::triggered,
         [this] { command(QStringLiteral("Undo"), [this] { canvas::undo(*form_); }); });
    wire(ui.FindMarks, &QAction::triggered, [this] {
        command(QStringLiteral("Find Marks..."),
                [this] { marksWindow().open(form_->ui().Text9->text()); });
    });
    wire(ui.Command3, &QPushButton::clicked, [this] {
        command(QStringLiteral("Change Data on Map"), [this] {
            editor_.changeDataOnMap(form5());
            pictureFiles_.keepWorkingCopy();
        });
    });
    wire(ui.Command7, &QPushButton::clicked, [this] {
        command(QStringLiteral("Insert"),
                [this] { shell::insertItem(*form_->ui().Text10, *form_->ui().Combo7); });
    });
    // A picture dropped on the window opens as if chosen in Open Image's dialog.
    wire(&form, &shell::Form1::pictureDropped, [this](const QString& path) {
        command(QStringLiteral("Open Image"), [&] {
            stopDrawingMarks();
            if (pictureFiles_.openNamedFile(path)) {
                rememberPictureFolder(path);
            }
        });
    });
    wire(&form, &shell::Form1::mapNameClicked, [this] {
        command(QStringLiteral("Taking the map name"),
                [this] { shell::takeFileTitle(*form_->ui().Text9, form_->commonDialog1()); });
    });
    wire(ui.Exit, &QAction::triggered, [this] {
        command(QStringLiteral("Exit"),
                [this] { shell::showExitConfirmation(exitConfirmation()); });
    });
    wire(ui.Calendar, &QAction::triggered, [this] {
        command(QStringLiteral("Calendar"),
                [this] { shell::showCalendar(calendarWindow(), sources_.today); });
    });
    wire(ui.Help, &QAction::triggered,
         [this] { command(QStringLiteral("Help"), [this] { shell::showHelp(helpWindow()); }); });
    wire(ui.StructuredGraphicsControl1, &shell::StructuredGraphicsControl::clicked, [this] {
        command(QStringLiteral("Adding the square"), [this] { shell::addSquare(*form_); });
    });

    // View sizing and scrolling: the scroll handlers are the window's, as its bars are.
    const std::pair<QPushButton*, canvas::ViewSize> sizes[] = {
        {ui.Command12, canvas::ViewSize::Zoom},
        {ui.Command2, canvas::ViewSize::Resize},
        {ui.Command1, canvas::ViewSize::UnZoom}};
    for (const auto& entry : sizes) {
        // Plain copies: clang 14 lets no lambda capture a structured binding.
        QPushButton* const button = entry.first;
        const canvas::ViewSize size = entry.second;
        wire(button, &QPushButton::clicked, [this, button, size] {
            command(button->text(), [this, size] {
                canvas::sizeView(*form_->ui().Picture1, size);
                // The stretched picture is painted over every figure.
                form_->shownMarks().figuresGone();
            });
        });
    }
    auto* map =
        new canvas::MapScrolling(*ui.mapArea, *ui.Picture1, *ui.HScroll1, *ui.VScroll1, &form);
    auto* zoom = new canvas::MapZoom(*ui.mapArea, *ui.Picture1, *map, form.zoomReadout(), &form);
    wire(ui.Picture1, &platform::PictureBox::zoomChanged, [this, zoom] {
        pictureEvent(QStringLiteral("Zooming the map"), [zoom] { zoom->showZoom(); });
    });
    // The zoom keys work anywhere in the window; Ctrl with = is Ctrl++ without Shift.
    const std::pair<const char*, std::function<void()>> zoomKeys[] = {
        {"Ctrl++", [zoom] { zoom->stepAroundCentre(true); }},
        {"Ctrl+=", [zoom] { zoom->stepAroundCentre(true); }},
        {"Ctrl+-", [zoom] { zoom->stepAroundCentre(false); }},
        {"Ctrl+0", [zoom] { zoom->oneToOne(); }},
        {"Ctrl+9", [zoom] { zoom->fit(); }}};
    for (const auto& zoomKey : zoomKeys) {
        auto* shortcut = new QShortcut(QKeySequence(QLatin1String(zoomKey.first)), &form);
        wire(shortcut, &QShortcut::activated, [this, run = zoomKey.second] {
            pictureEvent(QStringLiteral("Zooming the map"), run);
        });
    }
    auto* columns = new canvas::ColumnScrolling(shell::ListColumns(ui), *ui.VScroll2, &form);
    wire(ui.HScroll1, &QScrollBar::valueChanged, [this, map](int value) {
        pictureEvent(QStringLiteral("Scrolling the map"), [&] { map->horizontalChanged(value); });
    });
    wire(ui.VScroll1, &QScrollBar::valueChanged, [this, map](int value) {
        pictureEvent(QStringLiteral("Scrolling the map"), [&] { map->verticalChanged(value); });
    });
    wire(ui.VScroll2, &QScrollBar::valueChanged, [this, columns](int value) {
        pictureEvent(QStringLiteral("Scrolling the columns"), [&] { columns->changed(value); });
    });

    platform::PictureBox* picture = ui.Picture1;
    wire(picture, &platform::PictureBox::mouseDown,
         [this](Qt::MouseButton button, platform::MapPoint at) {
             pictureEvent(QStringLiteral("Placing the mark"),
                          [&] { placement_.mouseDown(button, at); });
         });
    // A move is no command of its own: the observers hear of the press and the release.
    wire(picture, &platform::PictureBox::mouseMove,
         [this](Qt::MouseButtons held, platform::MapPoint at) {
             boundary_.run(QStringLiteral("Drawing the mark"),
                           [&] { placement_.mouseMove(held, at); });
         });
    wire(picture, &platform::PictureBox::mouseUp,
         [this](Qt::MouseButton button, platform::MapPoint at) {
             pictureEvent(QStringLiteral("Finishing the mark"),
                          [&] { placement_.mouseUp(button, at); });
         });
    wire(picture, &platform::PictureBox::releaseLost, [this] {
        pictureEvent(QStringLiteral("Finishing the mark"), [this] { placement_.releaseLost(); });
    });
}

shell::Form1& Program::rebuildMainWindow() {
    // Marks still being drawn belong to the window that goes.
    stopDrawingMarks();
    // The old window may be in the middle of delivering the event that asked for this: it
    // stays alive until the event loop runs again, but from now on nothing it sends reaches a
    // handler.
    for (const QMetaObject::Connection& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    std::unique_ptr<shell::Form1> old = std::move(form_);
    build();
    // The new window shows first, so the program never has no window to show.
    form_->placeOnScreen();
    form_->show();
    if (old) {
        old->timer2().stop();
        retire(std::move(old));
    }
    return *form_;
}

editor::Form5& Program::form5() {
    if (form5_) {
        return *form5_;
    }
    form5_ = std::make_unique<editor::Form5>();
    editor::Form5& form = *form5_;
    // The close box unloads it: shown again, it is made and loaded anew. (Refresh Map only
    // hides it.)
    connect(&form, &QDialog::finished, this, [this] { retire(std::move(form5_)); });
    form.placeOnScreen();
    Ui::Form5& ui = form.ui();
    // These connections go with the window, never with a rebuild of the main window.
    const auto button = [&](QPushButton* sender, const char* what,
                            void (editor::ModifyData::*run)()) {
        connect(sender, &QPushButton::clicked, &form, [this, what, run] {
            command(QString::fromLatin1(what), [this, run] { (editor_.*run)(); });
        });
    };
    button(ui.Command1, "Next", &editor::ModifyData::next);
    button(ui.Command2, "Previous", &editor::ModifyData::previous);
    button(ui.Command3, "Delete", &editor::ModifyData::deleteMark);
    button(ui.Command5, "Replace with", &editor::ModifyData::replaceItem);
    button(ui.Command6, "Replace with", &editor::ModifyData::replaceArea);
    connect(ui.Command4, &QPushButton::clicked, &form,
            [this] { command(QStringLiteral("Refresh Map"), [this] { refreshMap(); }); });
    return form;
}

void Program::refreshMap() {
    const QString mapName = form_->ui().Text9->text();
    canvas::WorkingCopy& workingCopy = pictureFiles_.workingCopy();
    if (!workingCopy.busy()) {
        showRefreshedMap(mapName);
        return;
    }
    if (refreshWaiting_) {
        return;  // a Refresh Map already waits for the same write
    }
    // The working copy is still being written (a big picture takes seconds to encode): the
    // windows go on painting and answering meanwhile, with the stand-by window shown.
    refreshWaiting_ = std::make_unique<canvas::Form4>();
    refreshWaiting_->placeOnScreen();
    refreshWaiting_->show();
    workingCopy.whenWritten(this, [this, mapName] {
        command(QStringLiteral("Refresh Map"), [this, mapName] { showRefreshedMap(mapName); });
        refreshWaiting_.reset();
    });
}

void Program::showRefreshedMap(const QString& mapName) {
    // The picture is read first: one that cannot be read leaves every window as it is.
    QImage picture;
    try {
        picture = pictureFiles_.readWorkingCopy();
    } catch (platform::FileError& failure) {
        failure.setAction(QStringLiteral("The map cannot be refreshed"));
        throw;
    }
    canvas::rebuildBehindStandBy(*this, [this] {
        if (form5_) {
            form5_->hide();  // it stays loaded, where it stands
        }
    });
    // Read after the marks placed so far, which the store's thread writes first.
    streamRefreshes_ = true;
    stream_.refresh(mapName, picture, editor_.markBoxes());
    pictureFiles_.mapPictureShown();  // the picture shows, with the marks as they are read
}

void Program::marksDrawn(const std::optional<platform::DbError>& failure) {
    if (streamRefreshes_) {
        pictureEvent(QStringLiteral("Refresh Map"), [&] {
            display_.endWalk(failure);
            editor_.standPastLastMark();
        });
    } else {
        pictureEvent(QStringLiteral("Open Tessmar Image...."), [&] {
            // The picture shows, and new marks go under its name: the reopening stands, and
            // the boundary tells the failure of the read.
            display_.endWalk(failure);
        });
    }
    applyHeldChanges();
}

void Program::stopDrawingMarks() {
    if (stream_.running()) {
        stream_.stop();
        form_->statusBar()->clearMessage();
        applyHeldChanges();
    }
}

void Program::applyHeldChanges() {
    // Marks that others changed while the stream ran, now that a reopen would have drawn what
    // was stored before them.
    std::vector<std::function<void()>> held;
    held.swap(heldChanges_);
    for (const std::function<void()>& change : held) {
        change();
    }
}

void Program::markArrived(const mapdb::StoredMark& mark, const QString& mapName, bool replaced) {
    if (!form_) {
        return;
    }
    if (stream_.running()) {
        heldChanges_.push_back([=, this] { markArrived(mark, mapName, replaced); });
        return;
    }
    if (replaced) {
        display::relabelMark(*form_, mark.key, mark.item.toString(), mark.quantity.toString());
    } else {
        display_.showArrivedMark(mark, mapName);
    }
}

void Program::markGone(qint64 key) {
    if (stream_.running()) {
        heldChanges_.push_back([=, this] { markGone(key); });
        return;
    }
    if (form_) {
        display::takeMarkOff(*form_, key);
    }
}

void Program::showWaiting(const QString& waitingFor) {
    if (!form_) {
        return;
    }
    platform::PictureBox& map = *form_->ui().Picture1;
    QStatusBar& status = *form_->statusBar();
    if (waitingFor.isEmpty()) {
        map.unsetCursor();
        if (form5_) {
            form5_->showBusy(false);
        }
        if (status.currentMessage() == waitingShown_) {
            status.clearMessage();  // only the line this put there
        }
        waitingShown_.clear();
    } else {
        map.setCursor(Qt::BusyCursor);
        if (form5_) {
            form5_->showBusy(true);
        }
        waitingShown_ = waitingFor + QStringLiteral("...");
        status.showMessage(waitingShown_);
    }
}

void Program::start(const QString& picture) {
    form_->placeOnScreen();
    form_->show();
    if (picture.isEmpty()) {
        Q_EMIT commandFinished();  // the window as it starts
        return;
    }
    command(QStringLiteral("Open Image"), [&] {
        if (pictureFiles_.openNamedFile(picture)) {
            rememberPictureFolder(picture);
        }
    });
}

void Program::rememberPictureFolder(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    if (file.isEmpty() || folder == pictureFolder_) {
        return;
    }
    pictureFolder_ = folder;
    if (form_) {
        form_->commonDialog1().initialDir = folder;
    }
    if (sources_.settingsFile.isEmpty()) {
        return;
    }
    try {
        setSettingsValue(sources_.settingsFile, QString::fromLatin1(kPictureFolderKey), folder);
    } catch (const platform::FileError&) {
        // Not kept for the next start: the dialogs will then start where they always did.
    }
}

}  // namespace app
