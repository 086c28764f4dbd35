// Every caption of every window reads at 4.5:1 or more against its own background, with a light
// and with a dark palette: controls on a background the layout fixes keep a fixed text colour,
// the others follow the palette whole, the list columns read though they take no input, and the
// labels on the map read on a dark part of it as on a light one.

#include "support/ScriptedDialogs.h"
#include "support/TempDataFolder.h"

#include "app/Program.h"
#include "editor/Form5.h"
#include "platform/MultiLineBox.h"
#include "platform/PictureBox.h"
#include "platform/PictureItem.h"
#include "shell/Form3.h"
#include "ui_form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTest>

#include <cmath>
#include <map>

Q_DECLARE_METATYPE(QPalette)

namespace {

// A dark palette of the kind dark desktop themes give: light text on dark grounds.
QPalette darkPalette() {
    QPalette dark;
    const QColor window(53, 53, 53), base(35, 35, 35), text(235, 235, 235);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, window);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(group, QPalette::HighlightedText, Qt::black);
        dark.setColor(group, QPalette::ToolTipBase, base);
        dark.setColor(group, QPalette::ToolTipText, text);
        dark.setColor(group, QPalette::PlaceholderText, QColor(150, 150, 150));
        dark.setColor(group, QPalette::BrightText, Qt::red);
        dark.setColor(group, QPalette::Light, QColor(90, 90, 90));
        dark.setColor(group, QPalette::Midlight, QColor(70, 70, 70));
        dark.setColor(group, QPalette::Mid, QColor(45, 45, 45));
        dark.setColor(group, QPalette::Dark, QColor(30, 30, 30));
        dark.setColor(group, QPalette::Shadow, Qt::black);
    }
    dark.setColor(QPalette::Disabled, QPalette::Window, window);
    dark.setColor(QPalette::Disabled, QPalette::Base, window);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 110));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 110));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 110));
    dark.setColor(QPalette::Disabled, QPalette::Button, window);
    return dark;
}

double luminance(QRgb colour) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in an area of a rendered window: the most common colour there is
// taken as the background, and the colour that stands out from it most as the text's (the
// middle of a glyph's stroke, which antialiasing leaves at the full text colour).
double textContrast(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    QRgb background = 0;
    int most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            background = colour;
        }
    }
    double best = 1.0;
    for (const auto& [colour, count] : counts) {
        best = std::max(best, contrast(colour, background));
    }
    return best;
}

// A caption and where its text is drawn, in the window's pixels (borders and frames left
// out, as they are not the text).
struct Caption {
    QString name;
    QRect area;
};

QList<Caption> captionsOf(QWidget& window) {
    QList<Caption> captions;
    const auto add = [&](QWidget* widget, const QString& text, QRect local) {
        if (!widget->isVisibleTo(&window) || text.trimmed().isEmpty()) {
            return;
        }
        const QString name = widget->objectName().isEmpty()
                                 ? widget->parentWidget()->objectName() + QStringLiteral("'s part")
                                 : widget->objectName();
        captions.append({QStringLiteral("%1 \"%2\"").arg(name, text.trimmed()),
                         QRect(widget->mapTo(&window, local.topLeft()), local.size())});
    };
    for (QLabel* label : window.findChildren<QLabel*>()) {
        add(label, label->text(), label->contentsRect());
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        add(button, button->text(), button->rect().adjusted(3, 3, -3, -3));
    }
    for (QLineEdit* box : window.findChildren<QLineEdit*>()) {
        add(box, box->text(), box->rect().adjusted(2, 2, -2, -2));
    }
    for (QComboBox* combo : window.findChildren<QComboBox*>()) {
        if (combo->isEditable()) {
            continue;  // its line edit is a caption of its own
        }
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        add(combo, combo->currentText(), field);
    }
    for (platform::MultiLineBox* column : window.findChildren<platform::MultiLineBox*>()) {
        add(column, column->text(), column->contentsRect().adjusted(1, 1, -1, -1));
    }
    for (platform::PictureBox* picture : window.findChildren<platform::PictureBox*>()) {
        for (platform::PictureItem* item : picture->document().items().all()) {
            if (item->isVisible()) {
                add(picture, item->name() + QStringLiteral(" ") + item->text(),
                    picture->pictureToWidget(item->pixelRect()).adjusted(-1, -1, 1, 1));
            }
        }
    }
    return captions;
}

void checkEveryCaption(QWidget& window, int least) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    const QList<Caption> captions = captionsOf(window);
    QVERIFY2(captions.size() >= least, qPrintable(QString::number(captions.size())));
    QStringList unreadable;
    for (const Caption& caption : captions) {
        const double ratio = textContrast(image, caption.area.intersected(image.rect()));
        if (ratio < 4.5) {
            unreadable << QStringLiteral("%1: %2:1").arg(caption.name).arg(ratio, 0, 'f', 2);
        }
    }
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("\n"))));
}

// A map dark on its left half and white on its right, so labels land on both.
QString halfDarkPicture(const TempDataFolder& data) {
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width() / 2; ++x) {
            picture.setPixel(x, y, qRgb(40, 40, 40));
        }
    }
    const QString path = data.path() + QStringLiteral("/plain.png");
    picture.save(path);
    return path;
}

}  // namespace

class TestContrast : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void everyCaptionReads_data();
    void everyCaptionReads();
    void cleanup();
};

void TestContrast::initTestCase() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void TestContrast::everyCaptionReads_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << QApplication::style()->standardPalette();
    QTest::newRow("dark") << darkPalette();
}

void TestContrast::everyCaptionReads() {
    QFETCH(QPalette, palette);
    QApplication::setPalette(palette);

    ScriptedDialogs dialogs;
    TempDataFolder data;
    app::Program program(dialogs, data.folder(), app::Program::Sources{});
    program.start(QString());
    Ui::Form1& ui = program.mainWindow().ui();
    // Marks with their labels on the picture, on its dark half and on its white half, and
    // their lines in the six columns.
    dialogs.openAnswers.push_back(halfDarkPicture(data));
    ui.Open->trigger();
    ui.Combo1->setCurrentText(QStringLiteral("Square"));
    // Each square goes up and to the left of its press, away from the labels below and right
    // of it, so their ground is the map's alone.
    for (const QPoint at : {QPoint(150, 140), QPoint(450, 140)}) {
        QTest::mousePress(ui.Picture1, Qt::LeftButton, {}, at);
        QTest::mouseMove(ui.Picture1, at - QPoint(80, 90));
        QTest::mouseRelease(ui.Picture1, Qt::LeftButton, {}, at - QPoint(80, 90));
    }
    QCOMPARE(ui.Text3->lines().size(), 3);
    checkEveryCaption(program.mainWindow(), 30);

    shell::Form3 exit;
    checkEveryCaption(exit, 3);
    editor::Form5 modifyData;
    checkEveryCaption(modifyData, 12);
}

void TestContrast::cleanup() {
    QApplication::setPalette(QApplication::style()->standardPalette());
}

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
