#include "support/DamagedDatabase.h"
#include "support/DbRows.h"
#include "support/FileState.h"
#include "support/TempDataFolder.h"

#include "editor/Form5.h"
#include "editor/ModifyData.h"
#include "mapdb/SqliteMarkStore.h"
#include "mapdb/StoreWorker.h"
#include "platform/Database.h"
#include "ui_form5.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <optional>

namespace {

// Mark k of a fixture: every value of its own, so the boxes show which mark is current.
mapdb::NewMark markNumber(int k) {
    const QString map = QStringLiteral("town.jpg");
    return {QStringLiteral("item %1").arg(k),
            QStringLiteral("%1m2").arg(k * 100),
            QStringLiteral("Square"),
            map,
            map,
            {float(10 * k) + 0.5f, float(20 * k)},
            {float(30 * k) + 0.25f, float(40 * k)}};
}

// The six boxes' texts for mark k; six empty texts for 0 (no mark current).
QStringList shownFor(int k) {
    if (k == 0) {
        return QStringList(6, QString());
    }
    const mapdb::NewMark m = markNumber(k);
    return {m.item,
            m.quantity,
            QString::number(m.start.x),
            QString::number(m.start.y),
            QString::number(m.end.x),
            QString::number(m.end.y)};
}

// The window's steps run on the store's thread; each of the fixture's commands waits for its
// answer. A command's failure is kept in `errors`, as the program would show it in a message.
struct Fixture {
    TempDataFolder data;
    mapdb::SqliteMarkStore store{mapdb::databasePath(data.folder())};
    QPointer<editor::Form5> form = new editor::Form5();
    mapdb::StoreThread thread{store.clone()};
    QStringList errors;
    editor::ModifyData editor{thread,
                              [this](const QString& what, const std::function<void()>& run) {
                                  try {
                                      run();
                                      return true;
                                  } catch (const platform::DbError& error) {
                                      errors << what + QStringLiteral(": ") + error.text();
                                      return false;
                                  }
                              }};

    // The file with its (empty) tables, unless the test makes its own.
    explicit Fixture(bool create = true) {
        if (create) {
            store.openForWriting();
        }
    }
    ~Fixture() { delete form.data(); }
    // Waits until every step asked is answered.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(editor.waiting() == 0, 10000); }
    void next() { editor.next(), settle(); }
    void previous() { editor.previous(), settle(); }
    void deleteMark() { editor.deleteMark(), settle(); }
    void replaceItem() { editor.replaceItem(), settle(); }
    void replaceArea() { editor.replaceArea(), settle(); }
    QString db() const { return mapdb::databasePath(data.folder()); }
    Ui::Form5& ui() { return form->ui(); }

    void storeMarks(int from, int to) {
        for (int k = from; k <= to; ++k) {
            store.append(markNumber(k));
        }
    }
    void open() { editor.changeDataOnMap(*form), settle(); }
    QStringList boxes() {
        QStringList texts;
        for (QLineEdit* box :
             {ui().Text1, ui().Text2, ui().Text3, ui().Text4, ui().Text5, ui().Text6}) {
            texts << box->text();
        }
        return texts;
    }
    // Each table's rows, in stored order: tbl_master's items, Cord's start X, third's end X.
    QList<QStringList> tables() {
        QList<QStringList> all;
        for (const char* sql : {"SELECT \"Item\", \"Quantity\" FROM tbl_master ORDER BY id",
                                "SELECT \"X Coordinates\", \"Y Coordinates\" FROM Cord ORDER BY id",
                                "SELECT \"x2\", \"y2\" FROM third ORDER BY id"}) {
            QStringList rows;
            for (const QVariantList& row : dbRows(db(), QString::fromLatin1(sql))) {
                const auto text = [](const QVariant& v) {
                    return v.typeId() == QMetaType::QString ? v.toString()
                                                            : QString::number(v.toDouble());
                };
                rows << text(row.value(0)) + QLatin1Char('|') + text(row.value(1));
            }
            all << rows;
        }
        return all;
    }
    static QList<QStringList> tablesOf(const QList<int>& marks) {
        QList<QStringList> all{{}, {}, {}};
        for (int k : marks) {
            const mapdb::NewMark m = markNumber(k);
            all[0] << m.item + QLatin1Char('|') + m.quantity;
            all[1] << QStringLiteral("%1|%2").arg(double(m.start.x)).arg(double(m.start.y));
            all[2] << QStringLiteral("%1|%2").arg(double(m.end.x)).arg(double(m.end.y));
        }
        return all;
    }
    void run(QChar step) {
        switch (step.toLatin1()) {
            case 'N':
                next();
                break;
            case 'P':
                previous();
                break;
            case 'D':
                deleteMark();
                break;
            default:
                QFAIL("unknown step");
        }
    }
};

}  // namespace

// The Modify Data window's commands against the database's rows: where the window stands after
// each step, what every table holds afterwards.
class TestModifyData : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void steps_data() {
        QTest::addColumn<int>("marks");
        QTest::addColumn<QString>("steps");         // N: Next, P: Previous, D: Delete
        QTest::addColumn<QList<int>>("shown");      // the mark shown on opening and after each
        QTest::addColumn<QList<int>>("remaining");  // the marks left in every table
        QTest::newRow("Next to past the last, again, then Previous")
            << 3 << "NNNNP" << QList<int>{1, 2, 3, 0, 0, 3} << QList<int>{1, 2, 3};
        QTest::newRow("Previous on the first stays, Next goes on")
            << 3 << "PN" << QList<int>{1, 1, 2} << QList<int>{1, 2, 3};
        QTest::newRow("Delete the middle mark")
            << 3 << "ND" << QList<int>{1, 2, 3} << QList<int>{1, 3};
        QTest::newRow("Delete twice in a row") << 3 << "DD" << QList<int>{1, 2, 3} << QList<int>{3};
        QTest::newRow("Delete the last mark, then Previous")
            << 3 << "NNDP" << QList<int>{1, 2, 3, 0, 2} << QList<int>{1, 2};
        QTest::newRow("Delete past the last changes nothing")
            << 3 << "NNNDP" << QList<int>{1, 2, 3, 0, 0, 3} << QList<int>{1, 2, 3};
        QTest::newRow("Delete the only mark, then everything again")
            << 1 << "DDNP" << QList<int>{1, 0, 0, 0, 0} << QList<int>{};
        QTest::newRow("empty tables") << 0 << "NPDN" << QList<int>{0, 0, 0, 0, 0} << QList<int>{};
    }
    void steps() {
        QFETCH(int, marks);
        QFETCH(QString, steps);
        QFETCH(QList<int>, shown);
        QFETCH(QList<int>, remaining);
        Fixture f;
        f.storeMarks(1, marks);
        f.open();
        QVERIFY(f.form->isVisible());
        QCOMPARE(f.boxes(), shownFor(shown[0]));
        for (int i = 0; i < steps.size(); ++i) {
            f.run(steps[i]);
            QVERIFY2(f.boxes() == shownFor(shown[i + 1]),
                     qPrintable(QStringLiteral("after step %1 (%2): %3")
                                    .arg(i + 1)
                                    .arg(steps[i])
                                    .arg(f.boxes().join(QLatin1Char(',')))));
        }
        QCOMPARE(f.tables(), Fixture::tablesOf(remaining));
    }

    // Nothing to act on is said in the window's status line; the next command clears it.
    // The status line tells where the current mark stands among all marks, and its map.
    void statusLineShowsThePlaceAndMapOfTheMark() {
        Fixture f;
        f.storeMarks(1, 2);
        mapdb::NewMark other = markNumber(3);
        other.mapName = other.endMapName = QStringLiteral("seaside-town.png");
        f.store.append(other);
        f.open();
        QCOMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 1 of 3, map town.jpg"));
        f.next();
        f.next();
        QCOMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 3 of 3, map seaside-town.png"));
        f.next();
        QCOMPARE(f.ui().statusLine->text(), QString());  // past the last mark
        f.previous();
        f.previous();
        f.deleteMark();  // mark 2 goes: the former third is the second of two
        QCOMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 2 of 2, map seaside-town.png"));
        // A mark deleted meanwhile by another program: the message stands under the place.
        f.previous();
        f.store.openCursor()->removeCurrent();  // mark 1
        f.deleteMark();
        QCOMPARE(f.ui().statusLine->text(),
                 QStringLiteral("Mark 1 of 1, map seaside-town.png\n") +
                     QString::fromLatin1(editor::ModifyData::kAlreadyDeleted));
    }

    void commandsWithoutAMarkSaySo() {
        Fixture f;
        f.storeMarks(1, 2);
        f.open();
        f.next();
        f.next();
        QCOMPARE(f.boxes(), shownFor(0));
        f.replaceItem();
        QCOMPARE(f.ui().statusLine->text(),
                 QString::fromLatin1(editor::ModifyData::kNoMarkToReplace));
        f.replaceArea();
        QCOMPARE(f.ui().statusLine->text(),
                 QString::fromLatin1(editor::ModifyData::kNoMarkToReplace));
        f.deleteMark();
        QCOMPARE(f.ui().statusLine->text(),
                 QString::fromLatin1(editor::ModifyData::kNoMarkToDelete));
        QCOMPARE(f.tables(), Fixture::tablesOf({1, 2}));
        f.previous();
        QCOMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 2 of 2, map town.jpg"));
        QCOMPARE(f.boxes(), shownFor(2));
    }

    void replaceWritesTheListAsItStands_data() {
        QTest::addColumn<bool>("item");      // Replace item, else Replace area
        QTest::addColumn<int>("entry");      // the entry chosen; -1: none
        QTest::addColumn<QString>("typed");  // typed over the list's text, when not null
        QTest::addColumn<QString>("stored");
        QTest::newRow("item untouched") << true << -1 << QString() << "Select item";
        QTest::newRow("area untouched") << false << -1 << QString() << "Select m2";
        QTest::newRow("item chosen") << true << 1 << QString() << "Hotel";
        QTest::newRow("area chosen, with its blank") << false << 0 << QString() << "200 m2";
        QTest::newRow("item typed, on no list")
            << true << -1 << QStringLiteral(" my  kind ") << " my  kind ";
        QTest::newRow("area typed empty") << false << -1 << QStringLiteral("") << "";
    }
    void replaceWritesTheListAsItStands() {
        QFETCH(bool, item);
        QFETCH(int, entry);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Fixture f;
        f.storeMarks(1, 3);
        f.open();
        f.next();
        QComboBox* list = item ? f.ui().Combo1 : f.ui().Combo2;
        if (entry >= 0) {
            list->setCurrentIndex(entry);
        }
        if (!typed.isNull()) {
            list->setEditText(typed);
        }
        if (item) {
            f.replaceItem();
        } else {
            f.replaceArea();
        }
        // Only mark 2's tbl_master row changed, and only that field; the window stays on it.
        QList<QStringList> expected = Fixture::tablesOf({1, 2, 3});
        const mapdb::NewMark two = markNumber(2);
        expected[0][1] =
            item ? stored + QLatin1Char('|') + two.quantity : two.item + QLatin1Char('|') + stored;
        QCOMPARE(f.tables(), expected);
        QStringList shown = shownFor(2);
        shown[item ? 0 : 1] = stored;
        QCOMPARE(f.boxes(), shown);
        QCOMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 2 of 3, map town.jpg"));
        f.next();
        QCOMPARE(f.boxes(), shownFor(3));
    }

    // What is typed into the item and area boxes is not stored: the window changes rows only
    // through its buttons.
    void typedBoxesAreNotStored() {
        Fixture f;
        f.storeMarks(1, 2);
        f.open();
        f.ui().Text1->setFocus();
        QTest::keyClicks(f.ui().Text1, QStringLiteral("typed"));
        f.ui().Text2->setText(QStringLiteral("also typed"));
        f.next();
        f.previous();
        QCOMPARE(f.boxes(), shownFor(1));
        QCOMPARE(f.tables(), Fixture::tablesOf({1, 2}));
    }

    // A mark is in the window only when all three of its rows are: with one table empty, no
    // mark is, whatever the others hold.
    void oneEmptyTableLeavesEveryBoxEmpty_data() {
        QTest::addColumn<QString>("table");
        QTest::newRow("tbl_master") << "tbl_master";
        QTest::newRow("Cord") << "Cord";
        QTest::newRow("third") << "third";
    }
    void oneEmptyTableLeavesEveryBoxEmpty() {
        QFETCH(QString, table);
        Fixture f;
        f.storeMarks(1, 2);
        openSqliteFile(f.db())->exec(
            QStringLiteral("DELETE FROM %1").arg(platform::quoteIdentifier(table)));
        const QList<int> lengths = tableLengths(f.db());
        f.open();
        QCOMPARE(f.boxes(), shownFor(0));
        for (const QChar step : QStringLiteral("NPD")) {
            f.run(step);
            QCOMPARE(f.boxes(), shownFor(0));
        }
        QCOMPARE(tableLengths(f.db()), lengths);
    }

    // "Change Data on Map" again: marks stored meanwhile join the window's marks, and the
    // window stays where it stood.
    void showingAgainReadsTheMarksAgain() {
        Fixture f;
        f.storeMarks(1, 3);
        f.open();
        f.next();
        f.storeMarks(4, 5);
        f.open();
        QCOMPARE(f.boxes(), shownFor(2));
        for (int k : {3, 4, 5, 0}) {
            f.next();
            QCOMPARE(f.boxes(), shownFor(k));
        }
        // Past the last mark it stays past the last one, which is now a new one.
        f.storeMarks(6, 6);
        f.open();
        QCOMPARE(f.boxes(), shownFor(0));
        f.previous();
        QCOMPARE(f.boxes(), shownFor(6));
        // The mark shown was deleted by another program: the window shows the one after it.
        f.previous();
        f.previous();
        QCOMPARE(f.boxes(), shownFor(4));
        openSqliteFile(f.db())->exec(QStringLiteral("DELETE FROM tbl_master WHERE \"Item\" = ?"),
                                     {markNumber(4).item});
        f.open();
        QCOMPARE(f.boxes(), shownFor(5));
        // A window that opened on no marks at all opens on the first one stored since.
        Fixture empty;
        empty.open();
        empty.storeMarks(1, 2);
        empty.open();
        QCOMPARE(empty.boxes(), shownFor(1));
    }

    // With the store watched, the stepping follows what other programs store, change and
    // delete, and what is placed through the store's own thread: a mark stored joins the marks
    // stepped through, a changed mark shown shows its new text, a deleted one is skipped, and
    // the mark shown deleted elsewhere empties the boxes, says so, and Next goes on after it.
    void steppingFollowsTheMarksAsTheyChange() {
        Fixture f;
        f.storeMarks(1, 3);
        f.thread.watch(50);
        f.open();
        QCOMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 1 of 3, map town.jpg"));
        const mapdb::StoredMark four = f.store.append(markNumber(4));
        QTRY_COMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 1 of 4, map town.jpg"));
        f.next();
        f.next();
        f.next();
        QCOMPARE(f.boxes(), shownFor(4));

        const auto elsewhere = [&](qint64 key) {
            std::unique_ptr<mapdb::MarkCursor> cursor = f.store.openCursor();
            cursor->moveToKey(key);
            return cursor;
        };
        QVERIFY(elsewhere(four.key)->replaceItem(QStringLiteral("changed elsewhere")));
        QStringList changed = shownFor(4);
        changed[0] = QStringLiteral("changed elsewhere");
        QTRY_COMPARE(f.boxes(), changed);
        QCOMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 4 of 4, map town.jpg"));

        // Mark 2 goes elsewhere: the window's mark is the third of three, and Previous skips 2.
        QVERIFY(elsewhere(four.key - 2)->removeCurrent());
        QTRY_COMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 3 of 3, map town.jpg"));
        f.previous();
        QCOMPARE(f.boxes(), shownFor(3));
        f.previous();
        QCOMPARE(f.boxes(), shownFor(1));

        // The mark shown goes elsewhere.
        QVERIFY(elsewhere(four.key - 3)->removeCurrent());
        QTRY_COMPARE(f.ui().statusLine->text(),
                     QString::fromLatin1(editor::ModifyData::kShownMarkDeleted));
        QCOMPARE(f.boxes(), shownFor(0));
        f.deleteMark();
        QCOMPARE(f.ui().statusLine->text(),
                 QString::fromLatin1(editor::ModifyData::kNoMarkToDelete));
        f.next();
        QCOMPARE(f.boxes(), shownFor(3));
        QCOMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 1 of 2, map town.jpg"));

        // A mark placed through the store's own thread joins as well, once, at the end.
        f.thread.append(markNumber(5));
        QTRY_COMPARE(f.ui().statusLine->text(), QStringLiteral("Mark 1 of 3, map town.jpg"));
        f.next();
        f.next();
        QCOMPARE(f.boxes(), shownFor(5));
        f.next();
        QCOMPARE(f.boxes(), shownFor(0));
        QVERIFY(f.errors.isEmpty());
    }

    // The close box unloads the window: shown again, it is a new window on the first mark.
    void closedWindowOpensAnewOnTheFirstMark() {
        Fixture f;
        f.storeMarks(1, 3);
        f.form->setAttribute(Qt::WA_DeleteOnClose);
        f.open();
        f.next();
        f.ui().Combo1->setCurrentIndex(2);
        f.form->close();
        QTRY_VERIFY(f.form.isNull());
        QVERIFY(!f.editor.shown().open);
        f.form = new editor::Form5();
        f.open();
        QCOMPARE(f.boxes(), shownFor(1));
        QCOMPARE(f.ui().Combo1->currentText(), QStringLiteral("Select item"));
    }

    // A database that refuses the write: the command fails with the database's file named and
    // nothing is written; the window stays on the mark.
    // A file damaged behind its first marks: the window says so, naming the file and the
    // engine's reason, rather than stepping through the marks read before the damage.
    void aDamagedFileIsToldRatherThanSteppedThroughInPart() {
        Fixture f(false);
        makeDamagedDatabase(f.db(), QStringLiteral("town.jpg"), 3000);
        f.open();
        QVERIFY2(
            !f.editor.shown().open,
            qPrintable(
                QStringLiteral("the window steps through %1 marks").arg(f.editor.shown().count)));
        QCOMPARE(f.errors.size(), 1);
        const QString& error = f.errors.first();
        QVERIFY2(error.startsWith(QLatin1String("Change Data on Map: ")), qPrintable(error));
        QVERIFY2(error.contains(f.db()), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("database disk image is malformed")),
                 qPrintable(error));
        QCOMPARE(f.boxes(), shownFor(0));
    }

    void refusedWriteNamesTheFileAndChangesNothing_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("Delete") << "Delete";
        QTest::newRow("Replace item") << "Replace item";
        QTest::newRow("Replace area") << "Replace area";
    }
    void refusedWriteNamesTheFileAndChangesNothing() {
        QFETCH(QString, command);
        Fixture f;
        f.storeMarks(1, 2);
        ReadOnly readOnly(f.db());
        if (!readOnly.effective()) {
            QSKIP("Writing cannot be refused here.");
        }
        const FileState before = FileState::of(f.db());
        f.open();
        f.next();
        if (command == QLatin1String("Delete")) {
            f.deleteMark();
        } else if (command == QLatin1String("Replace item")) {
            f.replaceItem();
        } else {
            f.replaceArea();
        }
        QCOMPARE(f.errors.size(), 1);
        const QString error = f.errors.first();
        QVERIFY2(error.contains(f.db()), qPrintable(error));
        QCOMPARE(f.boxes(), shownFor(2));
        QVERIFY(FileState::of(f.db()) == before);
        QCOMPARE(f.tables(), Fixture::tablesOf({1, 2}));
    }
};

QTEST_MAIN(TestModifyData)
#include "tst_modifydata.moc"
