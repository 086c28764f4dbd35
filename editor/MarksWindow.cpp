#include "editor/MarksWindow.h"

#include "editor/AreaSums.h"
#include "platform/Database.h"
#include "platform/Failure.h"
#include "ui_markswindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>

namespace editor {

MarksWindow::MarksWindow(mapdb::StoreThread& worker, const mapdb::MarkStore& store,
                         CommandRunner run, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::MarksWindow>()), run_(std::move(run)) {
    ui_->setupUi(this);
    model_ = new MarksModel(worker, store, undo_, this);
    QTableView& table = *ui_->table;
    table.setModel(model_);
    // Double-click jumps to the mark; an item or area cell is edited with F2, by typing, or
    // by a click on a cell of the row already selected.
    table.setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                          QAbstractItemView::SelectedClicked);
    table.horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    table.verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.installEventFilter(this);

    follow_ = new QTimer(this);
    follow_->setSingleShot(true);
    follow_->setInterval(kFollowAfterMs);
    connect(follow_, &QTimer::timeout, this, [this] {
        run_(QStringLiteral("Reading the marks again"), [this] { readChangesAgain(); });
    });

    connect(model_, &MarksModel::countsChanged, this, &MarksWindow::showCounts);
    // A read that failed is work of the background: told in the window's status line, in the
    // shape every failure is told in, without a box of its own.
    connect(model_, &MarksModel::readFailed, this, [this](const platform::DbError& failure) {
        tell(platform::failureLine(failure, QStringLiteral("The marks could not be read")));
    });
    // A change the database refused fails as the command it came from would have: in a
    // message, through the command runner.
    connect(model_, &MarksModel::writeFailed, this,
            [this](const QString& what, const platform::DbError& failure) {
                run_(what, [failure] { throw failure; });
            });
    connect(model_, &MarksModel::dataChanged, this, &MarksWindow::selectAgain);
    connect(model_, &MarksModel::marksRemoved, this, [this] {
        if (currentAfterDelete_) {
            const int row = std::min(*currentAfterDelete_, model_->rowCount() - 1);
            currentAfterDelete_.reset();
            if (row >= 0) {
                ui_->table->setCurrentIndex(model_->index(row, 0));
            }
        }
    });

    connect(ui_->filterBox, &QLineEdit::textChanged, this,
            [this] { run_(QStringLiteral("Finding marks"), [this] { applyFilter(); }); });
    connect(ui_->mapChooser, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) {
            run_(QStringLiteral("Choosing the map"), [this] { applyFilter(); });
        }
    });
    connect(&table, &QAbstractItemView::doubleClicked, this,
            [this] { run_(QStringLiteral("Showing the mark"), [this] { jumpToCurrent(); }); });

    const auto shortcut = [this](const QKeySequence& keys, const char* what,
                                 const std::function<void()>& action) {
        auto* key = new QShortcut(keys, this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this,
                [this, what, action] { run_(QString::fromLatin1(what), action); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), "Undo", [this] { undo_.undo(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "Redo", [this] { undo_.redo(); });
    shortcut(QKeySequence(Qt::Key_Delete), "Delete", [this] { deleteSelected(); });
    shortcut(QKeySequence(Qt::Key_Escape), "Closing the window", [this] { close(); });
}

MarksWindow::~MarksWindow() = default;

void MarksWindow::open(const QString& mapName) {
    note_.clear();
    // The maps with their counts follow with the sums.
    filling_ = true;
    QComboBox& chooser = *ui_->mapChooser;
    chooser.clear();
    chooser.addItem(QString::fromLatin1(kAllMaps));
    if (!mapName.isEmpty()) {
        chooser.addItem(mapName, mapName);
        chooser.setCurrentIndex(1);
    }
    filling_ = false;
    applyFilter();
    show();
    raise();
    activateWindow();
    ui_->table->setFocus();
}

void MarksWindow::followChanges() {
    if (isVisible()) {
        follow_->start();  // a window that is closed reads everything afresh when opened
    }
}

void MarksWindow::readChangesAgain() {
    if (!isVisible()) {
        return;
    }
    QTableView& table = *ui_->table;
    // A cell's editor is a child of the table's viewport.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != table.viewport() && table.viewport()->isAncestorOf(focus)) {
        follow_->start();  // the edit in hand is not thrown away; read once it is done
        return;
    }
    // The selection by key: a mark keeps its selection where the new order moved it. Those
    // not found again since the last reading are still looked for.
    std::vector<std::pair<qint64, int>> selected = std::move(toSelect_);  // key, row before
    for (const QModelIndex& index : table.selectionModel()->selectedRows()) {
        if (const std::optional<mapdb::MarkRow> mark = model_->markAt(index.row())) {
            selected.emplace_back(mark->key, index.row());
        }
    }
    std::optional<std::pair<qint64, int>> current = toMakeCurrent_;
    const int currentRow = table.currentIndex().row();
    if (const std::optional<mapdb::MarkRow> mark = model_->markAt(currentRow)) {
        current = std::pair(mark->key, currentRow);
    }
    const int scrolled = table.verticalScrollBar()->value();
    model_->refresh();
    table.verticalScrollBar()->setValue(scrolled);
    // Reading a row at a mark's old place reads the page around it, where it most likely is
    // still; a mark no longer among the rows read once they came (deleted, or moved far) is
    // not selected.
    toSelect_ = std::move(selected);
    toMakeCurrent_ = current;
    for (const auto& [key, before] : toSelect_) {
        model_->markAt(before);
    }
    if (current) {
        model_->markAt(current->second);
    }
    selectAgain();
}

void MarksWindow::selectAgain() {
    if (toSelect_.empty() && !toMakeCurrent_) {
        return;
    }
    QItemSelectionModel& selection = *ui_->table->selectionModel();
    QItemSelection found;
    for (auto it = toSelect_.begin(); it != toSelect_.end();) {
        if (const int row = model_->rowOfKey(it->first); row >= 0) {
            found.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
            it = toSelect_.erase(it);
        } else {
            ++it;
        }
    }
    if (toMakeCurrent_) {
        if (const int row = model_->rowOfKey(toMakeCurrent_->first); row >= 0) {
            selection.setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
            toMakeCurrent_.reset();
        }
    }
    if (!found.isEmpty()) {
        selection.select(found, QItemSelectionModel::Select);
    }
    if (model_->waiting() == 0) {
        toSelect_.clear();  // every page asked for came: not among them
        toMakeCurrent_.reset();
    }
}

void MarksWindow::fillMapChooser(const std::vector<mapdb::MapCount>& maps,
                                 const std::optional<QString>& keep) {
    filling_ = true;
    QComboBox& chooser = *ui_->mapChooser;
    chooser.clear();
    chooser.addItem(QString::fromLatin1(kAllMaps));
    bool kept = !keep;
    for (const mapdb::MapCount& map : maps) {
        chooser.addItem(QStringLiteral("%1 (%2)").arg(map.mapName, countText(map.marks)),
                        map.mapName);
        if (keep && map.mapName == *keep) {
            chooser.setCurrentIndex(chooser.count() - 1);
            kept = true;
        }
    }
    if (!kept) {
        // The map shown has no stored marks yet.
        chooser.addItem(QStringLiteral("%1 (0)").arg(*keep), *keep);
        chooser.setCurrentIndex(chooser.count() - 1);
    }
    filling_ = false;
}

std::optional<QString> MarksWindow::chosenMap() const {
    const QVariant map = ui_->mapChooser->currentData();
    if (!map.isValid()) {
        return std::nullopt;
    }
    return map.toString();
}

QString MarksWindow::filterText() const {
    return ui_->filterBox->text();
}

void MarksWindow::applyFilter() {
    note_.clear();
    model_->setFilter({chosenMap(), filterText()});
}

std::vector<qint64> MarksWindow::selectedKeys() const {
    // Those selected before the table was read again are selected still, until their rows
    // come or are found gone.
    std::vector<qint64> keys;
    for (const auto& [key, before] : toSelect_) {
        keys.push_back(key);
    }
    const QModelIndexList rows = ui_->table->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows) {
        if (const std::optional<mapdb::MarkRow> mark = model_->markAt(index.row())) {
            keys.push_back(mark->key);
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void MarksWindow::deleteSelected() {
    const QModelIndexList rows = ui_->table->selectionModel()->selectedRows();
    if (std::any_of(rows.begin(), rows.end(),
                    [this](const QModelIndex& index) { return !model_->markAt(index.row()); })) {
        // Rows selected whose marks are not read (yet): deleting some of them only would
        // surprise.
        tell(
            QStringLiteral("Some of the selected marks are still being read: nothing was "
                           "deleted. Select fewer marks, or wait a moment."));
        return;
    }
    const std::vector<qint64> keys = selectedKeys();
    if (keys.empty()) {
        tell(QStringLiteral("No mark is selected: nothing was deleted."));
        return;
    }
    const int firstRow = ui_->table->selectionModel()->selectedRows().isEmpty()
                             ? 0
                             : ui_->table->currentIndex().row();
    model_->removeMarks(keys);
    // Once deleted, the row after the deleted ones becomes current, so Delete can go on.
    currentAfterDelete_ = firstRow;
}

void MarksWindow::jumpToCurrent() {
    const std::optional<mapdb::MarkRow> mark = model_->markAt(ui_->table->currentIndex().row());
    if (!mark) {
        return;
    }
    const QString map = (*mark)[mapdb::MarkColumn::MapName].toString();
    const QString loaded = loadedMap_ ? loadedMap_() : QString();
    if (map != loaded || loaded.isEmpty()) {
        tell(QStringLiteral("Mark %1 is on the map %2, which the main window does not show.")
                 .arg(mark->key)
                 .arg(map));
        return;
    }
    Q_EMIT jumpRequested(*mark);
}

void MarksWindow::tell(const QString& text) {
    note_ = text;
    showStatus();
}

void MarksWindow::sumNow() {
    model_->settle();
}

void MarksWindow::showCounts() {
    const std::optional<MarkTally>& tally = model_->tally();
    if (tally && model_->counted()) {
        counts_ = editor::statusText(model_->rowCount(), tally->total, sumAreas(tally->areas));
        fillMapChooser(tally->maps, chosenMap());
    } else {
        const QString counting = QString::fromLatin1(kCounting);
        counts_ = QStringLiteral("%1 of %2 marks")
                      .arg(model_->counted() ? countText(model_->rowCount()) : counting, counting);
    }
    showStatus();
}

void MarksWindow::showStatus() {
    ui_->statusLine->setText(note_.isEmpty() ? counts_ : counts_ + QLatin1Char('\n') + note_);
}

QString MarksWindow::statusText() const {
    return ui_->statusLine->text();
}

bool MarksWindow::eventFilter(QObject* watched, QEvent* event) {
    // Keys typed into a cell's editor go to the editor, not here.
    if (watched == ui_->table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            run_(QStringLiteral("Showing the mark"), [this] { jumpToCurrent(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace editor
