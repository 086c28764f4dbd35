/*
 * Checks how a number is read from the start of an area text, and how stored counts become the
 * summary under the list. Counts per item and area text go through sumAreas, which yields one sum
 * per item with the most marks first, and statusText turns those sums into a line of text. Areas
 * without a number still count as marks but are reported separately.
 */
#include "editor/AreaSums.h"
#include "mapdb/MarkTable.h"

#include <QTest>

using mapdb::ItemAreaCount;

class TestAreaSums : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void numberAnAreaBeginsWith_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");  // -1: none
        QTest::newRow("main window's list") << "300m2" << 300.0;
        QTest::newRow("Modify Data's list") << "300 m2" << 300.0;
        QTest::newRow("thousands with a comma") << "1,000 m2" << 1000.0;
        QTest::newRow("thousands with a blank") << "1 000m2" << 1000.0;
        QTest::newRow("a fraction") << "25.5 m2" << 25.5;
        QTest::newRow("blanks first") << "  40m2" << 40.0;
        QTest::newRow("a comma not before three digits") << "12,5 m2" << 12.0;
        QTest::newRow("a blank before the unit's 2") << "300 2" << 300.0;
        QTest::newRow("untouched list") << "Select m2" << -1.0;
        QTest::newRow("the unit alone") << "m2" << -1.0;
        QTest::newRow("empty") << "" << -1.0;
        QTest::newRow("a point first") << ".5m2" << -1.0;
    }
    void numberAnAreaBeginsWith() {
        QFETCH(QString, text);
        QFETCH(double, number);
        const std::optional<double> found = mapdb::areaNumber(text);
        // -1 in the table means that no number may be found, not even 0. This works because no
        // sample holds a negative area.
        if (number < 0) {
            QVERIFY2(!found, qPrintable(QString::number(found.value_or(0))));
        } else {
            QVERIFY(found);
            QCOMPARE(*found, number);
        }
    }

    void sumsPerItemCountAreasWithoutANumberApart() {
        // Hotel's rows are spread out and written differently. 3 times 300 plus 1 times 1,250
        // makes 2150, and the two without a number raise the marks to 6 but not the area.
        const std::vector<ItemAreaCount> counts = {
            {QStringLiteral("hotel"), QStringLiteral("300m2"), 3},
            {QStringLiteral("bar"), QStringLiteral("200 m2"), 1},
            {QStringLiteral("hotel"), QStringLiteral("1,250 m2"), 1},
            {QStringLiteral("hotel"), QStringLiteral("Select m2"), 2},
            {QStringLiteral("Select item"), QStringLiteral("Select m2"), 1},
            {QStringLiteral("Hotel"), QStringLiteral("0.5m2"), 1},
        };
        const std::vector<editor::ItemSum> sums = editor::sumAreas(counts);
        // "Hotel" and "hotel" stay separate kinds, which makes four.
        QCOMPARE(sums.size(), std::size_t(4));
        QCOMPARE(sums[0].item, QStringLiteral("hotel"));  // the most marks first
        QCOMPARE(sums[0].marks, 6);
        QCOMPARE(sums[0].area, 2150.0);
        QCOMPARE(sums[0].withoutNumber, 2);

        // The three kinds with one mark each are ordered by character code, capitals first: Hotel,
        // Select item, bar. A kind with no number at all shows no area.
        QCOMPARE(editor::statusText(29, 2914, sums),
                 QStringLiteral("29 of 2,914 marks\nhotel: 6 marks, 2,150 m2, 2 without a number; "
                                "Hotel: 1 mark, 0.5 m2; Select item: 1 mark, 1 without a number; "
                                "bar: 1 mark, 200 m2"));
        QCOMPARE(editor::statusText(0, 0, {}), QStringLiteral("0 of 0 marks"));
    }

    void manyKindsAreCutShort() {
        std::vector<ItemAreaCount> counts;
        // Three kinds more than are shown, with falling mark counts so that their order is
        // certain. kind11 has 100 - 11 = 89 marks of 10 m2, so 890 m2, and must be the twelfth and
        // last one named.
        for (int i = 0; i < editor::kShownKinds + 3; ++i) {
            counts.push_back({QStringLiteral("kind%1").arg(i, 2, 10, QLatin1Char('0')),
                              QStringLiteral("10m2"), 100 - i});
        }
        const QString text = editor::statusText(1, 1, editor::sumAreas(counts));
        QVERIFY(text.contains(QStringLiteral("kind11: 89 marks, 890 m2; 3 more kinds")));
        QVERIFY(!text.contains(QStringLiteral("kind12")));
    }
};

QTEST_MAIN(TestAreaSums)
#include "tst_areasums.moc"
