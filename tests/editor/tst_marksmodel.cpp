// The Marks window's table against a store: one table of cases, run once per database engine.

#include "support/DbRows.h"
#include "support/PostgresServer.h"
#include "support/TempDataFolder.h"

#include "editor/MarksModel.h"
#include "mapdb/MarkStore.h"
#include "mapdb/MarkTable.h"
#include "mapdb/PostgresMarkStore.h"
#include "mapdb/SqliteMarkStore.h"
#include "mapdb/StoreWorker.h"
#include "platform/Database.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <algorithm>

using mapdb::MarkColumn;

namespace {

PostgresServer* postgres = nullptr;

// A store on one engine's database, and a look at its tables behind the store's back.
struct Engine {
    std::unique_ptr<TempDataFolder> temp;
    QString database;
    std::unique_ptr<mapdb::MarkStore> store;

    explicit Engine(const QString& name) {
        if (name == QLatin1String("sqlite")) {
            temp = std::make_unique<TempDataFolder>();
            store = std::make_unique<mapdb::SqliteMarkStore>(path());
        } else if (postgres && postgres->running()) {
            database = postgres->createDatabase();
            store = std::make_unique<mapdb::PostgresMarkStore>(
                mapdb::PostgresAddress::parse(postgres->address(database)));
        }
    }
    QString path() const { return temp->filePath(QStringLiteral("DB1.sqlite")); }
    QList<QVariantList> rows(const QString& sql) {
        return temp ? dbRows(path(), sql) : postgres->rows(database, sql);
    }
    // Every row of the three tables, by key.
    QList<QVariantList> everything() {
        QList<QVariantList> all;
        for (const QString& sql :
             {QStringLiteral("SELECT \"id\", \"Item\", \"Quantity\", \"Map Name\", \"shape\" FROM "
                             "\"tbl_master\" ORDER BY \"id\""),
              QStringLiteral("SELECT \"id\", \"X Coordinates\", \"Y Coordinates\", \"Map Name\" "
                             "FROM \"Cord\" ORDER BY \"id\""),
              QStringLiteral("SELECT \"id\", \"x2\", \"y2\", \"Map Name\" FROM \"third\" ORDER BY "
                             "\"id\"")}) {
            all << rows(sql);
        }
        return all;
    }
};

struct Placed {
    qint64 key;
    QString map, item, area, shape;
    float x, y, x2, y2;
    bool noMaster = false, noThird = false;  // the row taken away behind the store's back
};

// 250 marks on three maps, with items and areas in mixed letter case, texts holding LIKE's own
// wildcards, and areas without a number.
std::vector<Placed> placeMarks(mapdb::MarkStore& store) {
    const QStringList maps = {"seaside-town.png", "harbour.jpg", "Harbour.jpg"};
    const QStringList items = {"hotel", "Hotel", "bar", "Cinema", "100%_bar", "Select item"};
    const QStringList areas = {"300m2", "1,000 m2", "Select m2", "25.5 m2", "big"};
    std::vector<Placed> placed;
    for (int i = 0; i < 250; ++i) {
        Placed p{0,
                 maps[i % 3],
                 items[(i * 7) % items.size()],
                 areas[(i * 3) % areas.size()],
                 i % 4 == 0 ? QStringLiteral("Circle") : QStringLiteral("Square"),
                 float((i * 37) % 400) + 0.5f,
                 float((i * 53) % 300),
                 float((i * 11) % 400),
                 float((i * 29) % 300) + 0.25f};
        p.key = store.append({p.item, p.area, p.shape, p.map, p.map, {p.x, p.y}, {p.x2, p.y2}}).key;
        placed.push_back(p);
    }
    return placed;
}

bool matches(const Placed& p, const mapdb::MarkFilter& filter) {
    return (!filter.mapName || p.map == *filter.mapName) &&
           (p.item.contains(filter.text, Qt::CaseInsensitive) ||
            p.area.contains(filter.text, Qt::CaseInsensitive));
}

// The table's model with its undo stack, on a store's worker.
struct Fixture {
    Engine db;
    std::vector<Placed> placed;
    std::unique_ptr<mapdb::MarkTable> table;  // read here, behind the model's back
    QUndoStack undo;
    mapdb::StoreThread worker;
    editor::MarksModel model;

    explicit Fixture(const QString& engine)
        : db(engine),
          placed(placeMarks(*db.store)),
          table(db.store->openTable()),
          worker(db.store->clone()),
          model(worker, *db.store, undo) {
        model.setFilter({});
        model.settle();
    }
    // Every row, once the marks found are counted and their pages have come.
    QList<qint64> keysShown() {
        model.settle();
        for (int row = 0; row < model.rowCount(); ++row) {
            model.markAt(row);  // asks for its page
        }
        model.settle();
        QList<qint64> keys;
        for (int row = 0; row < model.rowCount(); ++row) {
            keys << model.markAt(row).value().key;
        }
        return keys;
    }
    QString cell(int row, MarkColumn column) {
        model.markAt(row);
        model.settle();
        return model.data(model.index(row, int(column))).toString();
    }
};

#define FIXTURE()                                                                          \
    QFETCH(QString, engine);                                                               \
    if (engine == QLatin1String("postgresql") && !(postgres && postgres->running()))       \
        QFAIL(qPrintable(QStringLiteral("no PostgreSQL server: ") + postgres->problem())); \
    Fixture f(engine)

void addEngines() {
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

}  // namespace

class TestMarksModel : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void pagesFollowEachOtherInStoredOrder_data() { addEngines(); }
    void pagesFollowEachOtherInStoredOrder();
    void storeSortsEveryColumn_data() { addEngines(); }
    void storeSortsEveryColumn();
    void filterFindsTextsAnywhereInAnyCase_data() { addEngines(); }
    void filterFindsTextsAnywhereInAnyCase();
    void editsAreStoredAsTypedAndUndone_data() { addEngines(); }
    void editsAreStoredAsTypedAndUndone();
    void deleteAndUndoBringBackTheSameRowsAndKeys_data() { addEngines(); }
    void deleteAndUndoBringBackTheSameRowsAndKeys();
    void countsPerMapAndPerItemAndArea_data() { addEngines(); }
    void countsPerMapAndPerItemAndArea();
    void countsAndSumsComeLaterForTheLastFilterOnly_data() { addEngines(); }
    void countsAndSumsComeLaterForTheLastFilterOnly();
    void aRefusedChangeTakesTheStackBackToTheDatabase();
};

void TestMarksModel::pagesFollowEachOtherInStoredOrder() {
    FIXTURE();
    QCOMPARE(f.model.rowCount(), 250);
    QCOMPARE(f.model.columnCount(), 9);
    QList<qint64> expected;
    for (const Placed& p : f.placed) {
        expected << p.key;
    }
    // Read back to front, so the last pages are read from the end and the first from the start.
    // A row whose page has not come is empty, asked for once, and told of when it came.
    QSignalSpy changed(&f.model, &editor::MarksModel::dataChanged);
    QList<qint64> keys;
    for (int row = f.model.rowCount() - 1; row >= 0; --row) {
        if (!f.model.markAt(row)) {
            QVERIFY(f.model.data(f.model.index(row, 0)).toString().isEmpty());
            QCOMPARE(f.model.waiting(), 1);
            f.model.markAt(row);
            QCOMPARE(f.model.waiting(), 1);
            f.model.settle();
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.takeFirst().at(0).value<QModelIndex>().row(),
                     row / editor::MarksModel::kPageSize * editor::MarksModel::kPageSize);
        }
        keys.prepend(f.model.markAt(row).value().key);
    }
    QCOMPARE(keys, expected);
    QVERIFY(!f.model.markAt(250));

    // The cells as the list columns show them.
    const Placed& p = f.placed[201];
    const QStringList cells = {QString::number(p.key),
                               p.map,
                               p.item,
                               p.area,
                               p.shape,
                               QString::number(double(p.x)),
                               QString::number(double(p.y)),
                               QString::number(double(p.x2)),
                               QString::number(double(p.y2))};
    for (int column = 0; column < 9; ++column) {
        QCOMPARE(f.cell(201, MarkColumn(column)), cells[column]);
    }
    QCOMPARE(f.model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Item"));
}

void TestMarksModel::storeSortsEveryColumn() {
    FIXTURE();
    // Marks of a damaged database lack a row, whose columns are then empty: they sort
    // first going up and last going down, in every page.
    for (const std::size_t i : {5, 77, 130, 131}) {
        f.db.rows(
            QStringLiteral("DELETE FROM \"tbl_master\" WHERE \"id\" = %1").arg(f.placed[i].key));
        f.placed[i].noMaster = true;
    }
    // So many lack their third row that page boundaries fall among them, going up and down.
    std::vector<std::size_t> noThird = {9, 240};
    for (std::size_t i = 100; i < 210; ++i) {
        noThird.push_back(i);
    }
    for (const std::size_t i : noThird) {
        f.db.rows(QStringLiteral("DELETE FROM \"third\" WHERE \"id\" = %1").arg(f.placed[i].key));
        f.placed[i].noThird = true;
    }
    const auto value = [](const Placed& p, MarkColumn column) -> QVariant {
        switch (column) {
            case MarkColumn::MapName:
                return p.map;
            case MarkColumn::Shape:
                return p.shape;
            case MarkColumn::X1:
                return double(p.x);
            case MarkColumn::X2:
                return double(p.x2);
            case MarkColumn::Y2:
                return double(p.y2);
            default:
                return {};
        }
    };
    struct Case {
        MarkColumn column;
        Qt::SortOrder order;
    };
    for (const Case c :
         {Case{MarkColumn::Key, Qt::DescendingOrder}, Case{MarkColumn::Item, Qt::AscendingOrder},
          Case{MarkColumn::Area, Qt::DescendingOrder},
          Case{MarkColumn::MapName, Qt::AscendingOrder},
          Case{MarkColumn::Shape, Qt::DescendingOrder}, Case{MarkColumn::X1, Qt::AscendingOrder},
          Case{MarkColumn::Item, Qt::DescendingOrder}, Case{MarkColumn::Shape, Qt::AscendingOrder},
          Case{MarkColumn::X2, Qt::AscendingOrder}, Case{MarkColumn::Y2, Qt::DescendingOrder}}) {
        std::vector<Placed> sorted = f.placed;
        // Texts compared by their bytes: both engines' test databases collate so ("C").
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Placed& a, const Placed& b) {
            // An empty column first: 0 before 1.
            const auto key = [&](const Placed& given) {
                Placed p = given;
                if (p.noMaster) {
                    p.item = p.area = p.shape = QString();
                }
                switch (c.column) {
                    case MarkColumn::Item:
                        return std::tuple(!p.noMaster, p.item.toUtf8(), p.area.toUtf8(), 0.0);
                    case MarkColumn::Area:
                        return std::tuple(!p.noMaster, p.area.toUtf8(), p.item.toUtf8(), 0.0);
                    case MarkColumn::Shape:
                        return std::tuple(!p.noMaster, p.shape.toUtf8(), QByteArray(), 0.0);
                    case MarkColumn::MapName:
                        return std::tuple(true, p.map.toUtf8(), QByteArray(), 0.0);
                    case MarkColumn::X1:
                        return std::tuple(true, QByteArray(), QByteArray(), double(p.x));
                    case MarkColumn::X2:
                    case MarkColumn::Y2:
                        return std::tuple(!p.noThird, QByteArray(), QByteArray(),
                                          p.noThird ? 0.0 : value(p, c.column).toDouble());
                    default:
                        return std::tuple(true, QByteArray(), QByteArray(), 0.0);
                }
            };
            const auto ka = key(a);
            const auto kb = key(b);
            if (ka != kb) {
                return c.order == Qt::AscendingOrder ? ka < kb : kb < ka;
            }
            return c.order == Qt::AscendingOrder ? a.key < b.key : b.key < a.key;
        });
        QList<qint64> expected;
        for (const Placed& p : sorted) {
            expected << p.key;
        }
        f.model.sort(int(c.column), c.order);
        QCOMPARE(f.keysShown(), expected);
    }
}

void TestMarksModel::filterFindsTextsAnywhereInAnyCase() {
    FIXTURE();
    const std::vector<mapdb::MarkFilter> filters = {
        {std::nullopt, QStringLiteral("HOTEL")},     // letter case does not count
        {std::nullopt, QStringLiteral("ar")},        // two letters, in items and maps alike
        {std::nullopt, QStringLiteral("%_b")},       // LIKE's wildcards as plain characters
        {std::nullopt, QStringLiteral("000 m")},     // in the area, across a blank
        {QStringLiteral("harbour.jpg"), QString()},  // one map, exactly (not Harbour.jpg)
        {QStringLiteral("harbour.jpg"), QStringLiteral("select")},
        {std::nullopt, QStringLiteral("no such")},
    };
    for (const mapdb::MarkFilter& filter : filters) {
        QList<qint64> expected;
        for (const Placed& p : f.placed) {
            if (matches(p, filter)) {
                expected << p.key;
            }
        }
        f.model.setFilter(filter);
        QCOMPARE(f.keysShown(), expected);
        QCOMPARE(f.table->count(filter), qint64(expected.size()));
    }
}

void TestMarksModel::editsAreStoredAsTypedAndUndone() {
    FIXTURE();
    QSignalSpy relabelled(&f.model, &editor::MarksModel::markRelabelled);
    const Placed& p = f.placed[7];
    const QModelIndex item = f.model.index(7, int(MarkColumn::Item));
    const QModelIndex area = f.model.index(7, int(MarkColumn::Area));
    QVERIFY(f.model.flags(item) & Qt::ItemIsEditable);
    for (const MarkColumn column : {MarkColumn::Key, MarkColumn::MapName, MarkColumn::Shape,
                                    MarkColumn::X1, MarkColumn::Y2}) {
        QVERIFY(!(f.model.flags(f.model.index(7, int(column))) & Qt::ItemIsEditable));
        QVERIFY(!f.model.setData(f.model.index(7, int(column)), QStringLiteral("9")));
    }
    const QList<QVariantList> before = f.db.everything();

    f.model.markAt(7);
    f.model.settle();
    QVERIFY(f.model.setData(item, QStringLiteral("  Museum ")));
    QVERIFY(f.model.setData(area, QStringLiteral("")));
    f.model.settle();
    const auto stored = [&] {
        return f.db
            .rows(QStringLiteral("SELECT \"Item\", \"Quantity\" FROM \"tbl_master\" WHERE "
                                 "\"id\" = %1")
                      .arg(p.key))
            .value(0);
    };
    QCOMPARE(stored(), (QVariantList{"  Museum ", ""}));
    QCOMPARE(f.cell(7, MarkColumn::Item), QStringLiteral("  Museum "));
    QCOMPARE(relabelled.size(), 2);
    QCOMPARE(relabelled.last().at(0).toLongLong(), p.key);
    QCOMPARE(relabelled.last().at(1).toString(), QStringLiteral("  Museum "));

    f.undo.undo();
    f.model.settle();
    QCOMPARE(stored(), (QVariantList{"  Museum ", p.area}));
    f.undo.undo();
    f.model.settle();
    QCOMPARE(f.db.everything(), before);
    QCOMPARE(f.cell(7, MarkColumn::Item), p.item);
    f.undo.redo();
    f.model.settle();
    QCOMPARE(stored(), (QVariantList{"  Museum ", p.area}));
    QCOMPARE(relabelled.last().at(1).toString(), QStringLiteral("  Museum "));
}

void TestMarksModel::deleteAndUndoBringBackTheSameRowsAndKeys() {
    FIXTURE();
    QSignalSpy removed(&f.model, &editor::MarksModel::marksRemoved);
    QSignalSpy restored(&f.model, &editor::MarksModel::marksRestored);
    const QList<QVariantList> before = f.db.everything();
    const qint64 changesBefore = f.db.store->lastChange();
    const std::vector<qint64> keys = {f.placed[0].key, f.placed[1].key, f.placed[249].key};

    f.model.removeMarks(keys);
    QCOMPARE(removed.size(), 0);  // told once the database confirmed it
    f.model.settle();
    QCOMPARE(f.model.rowCount(), 247);
    for (const char* table : {"tbl_master", "Cord", "third"}) {
        QCOMPARE(f.db.rows(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"id\" IN "
                                          "(%2, %3, %4)")
                               .arg(table)
                               .arg(keys[0])
                               .arg(keys[1])
                               .arg(keys[2]))
                     .value(0)
                     .value(0)
                     .toInt(),
                 0);
    }
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(0).value<std::vector<qint64>>(), keys);
    // Every change is in the change log, for other copies of the program.
    QCOMPARE(f.db.store->lastChange(), changesBefore + 3);

    f.undo.undo();
    f.model.settle();
    QCOMPARE(f.db.everything(), before);
    QCOMPARE(f.model.rowCount(), 250);
    QCOMPARE(f.model.markAt(0).value().key, keys[0]);
    QCOMPARE(restored.size(), 1);
    std::vector<qint64> restoredKeys;
    for (const mapdb::KeyedMarkRows& mark :
         restored.first().at(0).value<std::vector<mapdb::KeyedMarkRows>>()) {
        restoredKeys.push_back(mark.key);
    }
    QCOMPARE(restoredKeys, keys);

    f.undo.redo();
    f.model.settle();
    QCOMPARE(f.model.rowCount(), 247);
    f.undo.undo();
    f.model.settle();
    QCOMPARE(f.db.everything(), before);

    // A mark stored after the undo gets a key of its own, never one given before.
    const qint64 next = f.db.store
                            ->append({QStringLiteral("bar"),
                                      QStringLiteral("1m2"),
                                      QStringLiteral("Square"),
                                      QStringLiteral("x.png"),
                                      QStringLiteral("x.png"),
                                      {1, 2},
                                      {3, 4}})
                            .key;
    QVERIFY(next > f.placed.back().key);
}

void TestMarksModel::countsPerMapAndPerItemAndArea() {
    FIXTURE();
    const std::vector<mapdb::MapCount> maps = f.table->maps();
    QCOMPARE(maps.size(), std::size_t(3));
    QMap<QString, qint64> expectedMaps;
    for (const Placed& p : f.placed) {
        ++expectedMaps[p.map];
    }
    for (const mapdb::MapCount& map : maps) {
        QCOMPARE(map.marks, expectedMaps.value(map.mapName));
    }

    const mapdb::MarkFilter filter{QStringLiteral("seaside-town.png"), QStringLiteral("o")};
    QMap<QPair<QString, QString>, qint64> expected;
    for (const Placed& p : f.placed) {
        if (matches(p, filter)) {
            ++expected[{p.item, p.area}];
        }
    }
    QMap<QPair<QString, QString>, qint64> counted;
    for (const mapdb::ItemAreaCount& count : f.table->itemAreas(filter)) {
        counted[{count.item.toString(), count.area.toString()}] = count.marks;
    }
    QCOMPARE(counted, expected);
}

// The marks found are counted and summed away from the table's thread: the first page shows
// at once, and what comes for a filter typed over is dropped.
void TestMarksModel::countsAndSumsComeLaterForTheLastFilterOnly() {
    FIXTURE();
    const auto expectedAreas = [&](const mapdb::MarkFilter& filter) {
        QMap<QPair<QString, QString>, qint64> areas;
        for (const Placed& p : f.placed) {
            if (matches(p, filter)) {
                ++areas[{p.item, p.area}];
            }
        }
        return areas;
    };
    const auto expectedTotal = [&](const mapdb::MarkFilter& filter) {
        return qint64(std::count_if(f.placed.begin(), f.placed.end(), [&](const Placed& p) {
            return !filter.mapName || p.map == *filter.mapName;
        }));
    };
    const mapdb::MarkFilter every{};                                     // 250 marks
    const mapdb::MarkFilter areas{std::nullopt, QStringLiteral(" m2")};  // 150
    const mapdb::MarkFilter fewHotels{QStringLiteral("harbour.jpg"), QStringLiteral("hot")};  // 42
    const mapdb::MarkFilter harbour{QStringLiteral("harbour.jpg"), QString()};                // 83
    // Each sequence is typed without a pause; the last filter is the one to count and sum.
    const std::vector<std::vector<mapdb::MarkFilter>> sequences = {
        {every, areas, fewHotels},  // the large counts before a small one must not come back
        {fewHotels, every, areas},
        {areas, harbour},
        {areas, every, areas},
    };
    for (const std::vector<mapdb::MarkFilter>& typed : sequences) {
        for (const mapdb::MarkFilter& filter : typed) {
            f.model.setFilter(filter);
        }
        const mapdb::MarkFilter& last = typed.back();
        const QMap<QPair<QString, QString>, qint64> sums = expectedAreas(last);
        // Nothing has come yet: no row, count or sum of a filter typed before is shown.
        QVERIFY(!f.model.counted());
        QCOMPARE(f.model.rowCount(), 0);
        QVERIFY(!f.model.tally());
        QList<qint64> keys;
        for (const Placed& p : f.placed) {
            if (matches(p, last)) {
                keys << p.key;
            }
        }
        QCOMPARE(f.keysShown(), keys);
        QVERIFY(f.model.counted());
        QVERIFY(f.model.tally());
        QMap<QPair<QString, QString>, qint64> summed;
        for (const mapdb::ItemAreaCount& count : f.model.tally()->areas) {
            summed[{count.item.toString(), count.area.toString()}] = count.marks;
        }
        QCOMPARE(summed, sums);
        QCOMPARE(f.model.tally()->total, expectedTotal(last));
        QCOMPARE(f.model.tally()->maps.size(), std::size_t(3));
        // Nothing more comes for the filters typed over.
        QCoreApplication::processEvents();
        QCOMPARE(f.model.rowCount(), int(keys.size()));
    }

    // An edit sums again, the rows staying; a delete shows its count at once, and the count
    // that comes corrects it.
    f.model.setFilter(areas);
    f.model.settle();
    QVERIFY(f.model.setData(f.model.index(0, int(MarkColumn::Item)), QStringLiteral("kiosk")));
    f.worker.settle();
    QVERIFY(!f.model.tally());
    f.model.settle();
    qint64 kiosks = 0;
    for (const mapdb::ItemAreaCount& count : f.model.tally()->areas) {
        kiosks += count.item.toString() == QLatin1String("kiosk") ? count.marks : 0;
    }
    QCOMPARE(kiosks, 1);
    QVERIFY(f.model.setData(f.model.index(0, int(MarkColumn::Area)), QStringLiteral("none")));
    f.model.settle();
    QCOMPARE(f.model.rowCount(), 150);
    f.model.removeMarks({f.model.markAt(1)->key, f.model.markAt(2)->key});
    f.worker.settle();  // the deletion, and not yet its count
    QCOMPARE(f.model.rowCount(), 148);
    QVERIFY(!f.model.counted());
    f.model.settle();
    QCOMPARE(f.model.rowCount(), 147);  // the edited mark is no longer found
}

// A change the database refuses is told with its text; the changes sent after it are not
// made, and the undo stack is taken back to what the database holds.
void TestMarksModel::aRefusedChangeTakesTheStackBackToTheDatabase() {
    Engine db(QStringLiteral("sqlite"));
    const std::vector<Placed> placed = placeMarks(*db.store);
    const QList<QVariantList> before = db.everything();
    QUndoStack undo;
    mapdb::StoreThread worker(std::make_unique<mapdb::SqliteMarkStore>(db.path(), 200));
    editor::MarksModel model(worker, *db.store, undo);
    QList<QStringList> failed;  // what, and why, of each change refused
    QObject::connect(&model, &editor::MarksModel::writeFailed,
                     [&](const QString& what, const platform::DbError& failure) {
                         failed.push_back({what, failure.text()});
                     });
    QSignalSpy removed(&model, &editor::MarksModel::marksRemoved);
    QSignalSpy restored(&model, &editor::MarksModel::marksRestored);
    model.setFilter({});
    model.settle();
    model.removeMarks({placed[0].key});
    model.settle();
    const QList<QVariantList> deleted = db.everything();

    std::unique_ptr<platform::Connection> lock = openSqliteFile(db.path());
    rowsOf(*lock, QStringLiteral("BEGIN IMMEDIATE"));
    undo.undo();                         // refused: the file stays locked
    model.removeMarks({placed[1].key});  // given after it: they wait for it
    model.removeMarks({placed[2].key});
    QCOMPARE(undo.count(), 1);
    model.settle();
    rowsOf(*lock, QStringLiteral("ROLLBACK"));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0], QStringLiteral("Undo Delete mark %1").arg(placed[0].key));
    QVERIFY2(failed[0][1].contains(QStringLiteral("locked")), qPrintable(failed[0][1]));
    QCOMPARE(db.everything(), deleted);
    // The first deletion still done and undoable; nothing of the others is left.
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.index(), 1);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(restored.size(), 0);
    QCOMPARE(model.rowCount(), 249);

    // A deletion refused leaves nothing on the stack.
    rowsOf(*lock, QStringLiteral("BEGIN IMMEDIATE"));
    model.removeMarks({placed[3].key});
    QCOMPARE(undo.count(), 2);
    model.settle();
    rowsOf(*lock, QStringLiteral("ROLLBACK"));
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed[1][0], QStringLiteral("Delete mark %1").arg(placed[3].key));
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.index(), 1);
    QCOMPARE(db.everything(), deleted);

    // Once the file is free, the same undo goes through, and the changes after it too.
    undo.undo();
    model.removeMarks({placed[1].key});
    model.settle();
    QCOMPARE(failed.size(), 2);
    QCOMPARE(restored.size(), 1);
    QCOMPARE(removed.size(), 2);
    QCOMPARE(undo.count(), 1);  // the deletion undone made way for the new one
    undo.undo();
    model.settle();
    QCOMPARE(db.everything(), before);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PostgresServer server;
    postgres = &server;
    TestMarksModel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_marksmodel.moc"
