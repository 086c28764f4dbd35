#include "shell/Form1.h"
#include "support/ScriptedDialogs.h"
#include "ui_form1.h"

#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>

#include <cmath>

// Every caption, heading and readout of the main window fits its laid-out box in the window's
// font: measured with the font each control actually uses, against the room its style leaves
// inside its frame and margins.
namespace {

int textWidth(const QWidget& widget, const QString& text) {
    return int(std::ceil(QFontMetricsF(widget.font()).horizontalAdvance(text)));
}

// A label draws its text in its contents rectangle less its margin, and a framed label also
// indents its text from the aligned side.
int labelRoom(const QLabel& label) {
    int room = label.contentsRect().width() - 2 * label.margin();
    int indent = label.indent();
    if (indent < 0 && label.frameWidth() > 0) {
        indent =
            QFontMetrics(label.font()).horizontalAdvance(QLatin1Char('x')) / 2 - label.margin();
    }
    if (indent > 0 && (label.alignment() & (Qt::AlignLeft | Qt::AlignRight))) {
        room -= indent;
    }
    return room;
}

// A line edit scrolls its text unless the text, the cursor and the font's bearings fit inside
// the contents its style leaves, less its text margins and its own margin of 2 pixels a side.
bool fitsLineEdit(const QLineEdit& edit, const QString& text, QString* why) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.contentsRect();
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit.isReadOnly()) {
        option.state |= QStyle::State_ReadOnly;
    }
    option.features = QStyleOptionFrame::None;
    const QRect contents = edit.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                               .marginsRemoved(edit.textMargins());
    const int room = contents.width() - 2 * 2;
    const QFontMetrics metrics(edit.font());
    const int needed = std::max(0, -metrics.minLeftBearing()) + textWidth(edit, text) + 1 +
                       std::max(0, -metrics.minRightBearing());
    *why = QStringLiteral("needs %1 px, has %2").arg(needed).arg(room);
    return needed <= room;
}

int buttonRoom(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.features = QStyleOptionButton::None;
    if (button.autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    if (button.isDefault()) {
        option.features |= QStyleOptionButton::DefaultButton;
    }
    option.text = button.text();
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
}

// Whether `text` fits the box of `widget`; `why` gives both widths.
bool fits(const QWidget& widget, const QString& text, QString* why) {
    if (auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        return fitsLineEdit(*combo->lineEdit(), text, why);
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        return fitsLineEdit(*edit, text, why);
    }
    int room = 0;
    if (auto* label = qobject_cast<const QLabel*>(&widget)) {
        room = labelRoom(*label);
    } else if (auto* button = qobject_cast<const QPushButton*>(&widget)) {
        room = buttonRoom(*button);
    }
    const int needed = textWidth(widget, text);
    *why = QStringLiteral("needs %1 px, has %2").arg(needed).arg(room);
    return needed <= room;
}

}  // namespace

class TestTextFit : public QObject {
    Q_OBJECT

  private:
    ScriptedDialogs dialogs_;
    std::unique_ptr<shell::Form1> form_;

  private Q_SLOTS:
    void initTestCase() {
        form_ = std::make_unique<shell::Form1>(dialogs_);
        form_->show();  // styles and the combo boxes' editors take their final geometry
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanupTestCase() { form_.reset(); }

    // The font is named, not left to the desktop, and is really there: a missing font would be
    // replaced by a wider one without a word.
    void fontIsTheNamedOne() {
        const QFontInfo used(form_->ui().Label2->font());
        QCOMPARE(used.family(), QString::fromLatin1(shell::Form1::kFontFamily));
        QCOMPARE(used.pixelSize(), shell::Form1::kFontPixelSize);
        QVERIFY(used.exactMatch());
        // Every control of the window uses it, the editors inside the combo boxes too.
        for (const QWidget* widget : form_->centralWidget()->findChildren<QWidget*>()) {
            QVERIFY2(widget->font() == form_->font(),
                     qPrintable(widget->objectName() + QLatin1Char(' ') +
                                QString::fromLatin1(widget->metaObject()->className())));
        }
    }

    void textsFit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        auto row = [](const QString& name, const QString& text) {
            QTest::addRow("%s %s", qPrintable(name), qPrintable(text)) << name << text;
        };
        // What each control shows as laid out: captions, headings, buttons, initial texts.
        for (const char* name :
             {"Label2",   "Label5",   "Label6", "Label7",   "Label3",   "Label8",
              "Label9",   "Label4",   "Text5",  "Text6",    "Text7",    "Text8",
              "Text12",   "Text13",   "Text11", "Command7", "Command3", "Command12",
              "Command2", "Command1", "Combo1", "Combo7",   "Combo8"}) {
            const QString control = QString::fromLatin1(name);
            row(control, QString());  // the text is the control's own, read in the test
        }
        // Every entry of the pickers, shown once chosen.
        for (const char* name : {"Combo1", "Combo7", "Combo8"}) {
            ScriptedDialogs dialogs;
            shell::Form1 form(dialogs);
            const auto* combo = form.findChild<QComboBox*>(QString::fromLatin1(name));
            for (int i = 0; i < combo->count(); ++i) {
                row(QString::fromLatin1(name), combo->itemText(i));
            }
        }
        // The clock, and the cursor readout up to four-digit coordinates, negative ones too:
        // every digit, in case one is wider than the others.
        row(QStringLiteral("Label4"), QStringLiteral("23:58:08"));
        for (char digit = '0'; digit <= '9'; ++digit) {
            const QString four = QString(4, QLatin1Char(digit));
            row(QStringLiteral("Label1"), QStringLiteral("-%1 = X  ,  Y = -%1").arg(four));
        }
    }
    void textsFit() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        auto* widget = form_->findChild<QWidget*>(name);
        QVERIFY(widget);
        if (text.isEmpty()) {
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                text = combo->currentText();
            } else {
                text = widget->property("text").toString();
            }
            QVERIFY(!text.isEmpty());
        }
        QString why;
        QVERIFY2(fits(*widget, text, &why),
                 qPrintable(QStringLiteral("\"%1\" in %2: %3").arg(text, name, why)));
    }

    // The measure is not too generous: the longest text it lets into Label1 is one Qt lays
    // out within the box, and two more digits are not.
    void measureAgreesWithTheLabelsOwnSize() {
        QLabel& label1 = *form_->ui().Label1;
        QString text;
        QString why;
        while (fits(label1, text + QLatin1Char('8'), &why)) {
            text += QLatin1Char('8');
        }
        QVERIFY(text.size() > 4);
        label1.setText(text);
        QVERIFY(label1.sizeHint().width() <= label1.width());
        label1.setText(text + QStringLiteral("88"));
        QVERIFY(label1.sizeHint().width() > label1.width());
        label1.clear();
    }
};

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
