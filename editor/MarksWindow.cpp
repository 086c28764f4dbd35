#include "editor/MarksWindow.h"

#include "editor/AreaSums.h"
#include "editor/MarkSource.h"
#include "platform/Database.h"
#include "ui_markswindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>

namespace editor {

MarksWindow::MarksWindow(std::unique_ptr<MarkSource> source, CommandRunner run, QWidget* parent)
    : QWidget(parent, Qt::Window),
      ui_(std::make_unique<Ui::MarksWindow>()),
      source_(std::move(source)),
      run_(std::move(run)) {
    ui_->setupUi(this);
    model_ = new MarksModel(*source_, undo_, this);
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
    connect(model_, &MarksModel::readFailed, this, &MarksWindow::tell);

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

void MarksWindow::reload() {
    model_->reload();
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
    // The selection by key: a mark keeps its selection where the new order moved it.
    std::vector<std::pair<qint64, int>> selected;  // key, row before
    for (const QModelIndex& index : table.selectionModel()->selectedRows()) {
        if (const std::optional<mapdb::MarkRow> mark = model_->markAt(index.row())) {
            selected.emplace_back(mark->key, index.row());
        }
    }
    std::optional<qint64> current;
    int currentRow = table.currentIndex().row();
    if (const std::optional<mapdb::MarkRow> mark = model_->markAt(currentRow)) {
        current = mark->key;
    }
    const int scrolled = table.verticalScrollBar()->value();
    model_->refresh();
    table.verticalScrollBar()->setValue(scrolled);
    // Reading a row at a mark's old place reads the page around it, where it most likely is
    // still; a mark no longer among the rows read (deleted, or moved far) is not selected.
    const auto rowNow = [this](qint64 key, int before) {
        model_->markAt(before);
        return model_->rowOfKey(key);
    };
    QItemSelection selection;
    for (const auto& [key, before] : selected) {
        if (const int row = rowNow(key, before); row >= 0) {
            selection.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
        }
    }
    if (current) {
        if (const int row = rowNow(*current, currentRow); row >= 0) {
            table.selectionModel()->setCurrentIndex(model_->index(row, 0),
                                                    QItemSelectionModel::NoUpdate);
        }
    }
    table.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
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
    std::vector<qint64> keys;
    const QModelIndexList rows = ui_->table->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows) {
        if (const std::optional<mapdb::MarkRow> mark = model_->markAt(index.row())) {
            keys.push_back(mark->key);
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

void MarksWindow::deleteSelected() {
    const std::vector<qint64> keys = selectedKeys();
    if (keys.empty()) {
        tell(QStringLiteral("No mark is selected: nothing was deleted."));
        return;
    }
    const int firstRow = ui_->table->selectionModel()->selectedRows().isEmpty()
                             ? 0
                             : ui_->table->currentIndex().row();
    model_->removeMarks(keys);
    // The row after the deleted ones becomes current, so Delete can go on.
    const int row = std::min(firstRow, model_->rowCount() - 1);
    if (row >= 0) {
        ui_->table->setCurrentIndex(model_->index(row, 0));
    }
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
