// The items' painting at 1:1 goes through tiles kept between paints: after any sequence of
// changes with paints in between, a paint shows what the same items, made afresh, show at
// their first paint.

#include "platform/PictureItem.h"
#include "platform/PictureItems.h"
#include "platform/ViewZoom.h"

#include <QPainter>
#include <QTest>

using platform::PictureItem;
using platform::PictureItems;

namespace {

constexpr int kSide = 700;  // several tiles each way

void setUp(PictureItems& items) {
    platform::ItemLook look;
    look.font = QFont(QStringLiteral("DejaVu Sans"), 10);
    look.labelText = Qt::darkBlue;
    items.setLook(look);
}

PictureItem* label(PictureItems& items, QPointF at, const QString& text) {
    PictureItem* item = items.add(PictureItem::Kind::Label, QStringLiteral("label"));
    item->setPosition(at);
    item->setText(text);
    item->setVisible(true);
    return item;
}

// The items painted over a grey picture, everywhere or in one rectangle, at 1:1 or at a zoom.
QImage painted(PictureItems& items, const QRect& part = QRect(0, 0, kSide, kSide),
               const platform::ViewZoom& zoom = platform::ViewZoom()) {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(QColor(200, 190, 180));
    QPainter painter(&image);
    painter.setClipRect(part);
    items.paint(painter, QRegion(part), nullptr, zoom);
    painter.end();
    return image;
}

// The same items made anew in their order, with their settings as they are now.
void copyInto(const PictureItems& from, PictureItems& to) {
    for (const PictureItem* item : from.all()) {
        PictureItem* copy = to.add(item->kind(), item->name());
        copy->setPosition(item->position());
        copy->setText(item->text());
        copy->setSize(item->size());
        copy->setBackground(item->background());
        copy->setBorder(item->hasBorder());
        copy->setAlignment(item->alignment());
        copy->setVisible(item->isVisible());
    }
}

}  // namespace

class TestPictureItems : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void tilesShowWhatAFirstPaintShows_data() {
        // a: a label over all; t, m, h, d: label 1's text changed, moved, hidden, deleted;
        // b: a text box over all; u: a label made before, shown now under the later ones;
        // q: a paint of the top-left quarter only; z: a paint at a zoom of 2; p: a paint
        QTest::addColumn<QString>("steps");
        QTest::newRow("labels added between paints") << "apapap";
        QTest::newRow("a label changed under others") << "aptp";
        QTest::newRow("a label moved") << "apmp";
        QTest::newRow("a label hidden") << "aphp";
        QTest::newRow("a label deleted") << "apdp";
        QTest::newRow("a text box over labels") << "bpap";
        QTest::newRow("one made before, shown under later ones") << "upap";
        QTest::newRow("added while a part was painted") << "aqapap";
        QTest::newRow("added while zoomed") << "azapdp";
        QTest::newRow("every change before one paint") << "atmhdbu";
    }
    void tilesShowWhatAFirstPaintShows() {
        QFETCH(QString, steps);
        PictureItems items;
        setUp(items);
        // Labels overlapping one another and the tiles' edges, on every side of the picture.
        std::vector<PictureItem*> labels;
        for (int i = 0; i < 60; ++i) {
            labels.push_back(label(items, QPointF(13 + (i * 97) % 620, 10 + (i * 61) % 650),
                                   QStringLiteral("hotel %1").arg(i % 4)));
        }
        PictureItem* early = items.add(PictureItem::Kind::Label, QStringLiteral("early"));
        early->setPosition(QPointF(250, 250));
        early->setText(QStringLiteral("made before"));
        painted(items);
        int added = 0;
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
                case 'a':
                    for (int i = 0; i < 20; ++i, ++added) {
                        label(items, QPointF(240 + (added * 31) % 300, 230 + (added * 17) % 200),
                              QStringLiteral("new %1").arg(added));
                    }
                    break;
                case 't':
                    labels[1]->setText(QStringLiteral("a longer text now"));
                    break;
                case 'm':
                    labels[1]->setPosition(QPointF(255, 260));
                    break;
                case 'h':
                    labels[1]->setVisible(false);
                    break;
                case 'd':
                    delete labels[2];
                    break;
                case 'b': {
                    PictureItem* box = items.add(PictureItem::Kind::TextBox, QStringLiteral("box"));
                    box->setPosition(QPointF(245, 250));
                    box->setSize(QSizeF(90, 16));
                    box->setText(QStringLiteral("box"));
                    box->setBackground(QColor(0x80, 0x80, 0xff));
                    box->setVisible(true);
                    break;
                }
                case 'u':
                    early->setVisible(true);
                    break;
                case 'q':
                    painted(items, QRect(0, 0, kSide / 2, kSide / 2));
                    break;
                case 'z':
                    painted(items, QRect(0, 0, kSide, kSide), platform::ViewZoom::of(2, 1));
                    break;
                case 'p':
                    painted(items);
                    break;
            }
        }
        PictureItems afresh;
        setUp(afresh);
        copyInto(items, afresh);
        QCOMPARE(painted(items), painted(afresh));
    }
};

QTEST_MAIN(TestPictureItems)
#include "tst_pictureitems.moc"
