#include "platform/Controls.h"
#include "platform/MultiLineBox.h"
#include "platform/PackageIcon.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextLayout>
#include <QTextBlock>

#include <memory>

using platform::ControlError;
using platform::Controls;

class TestControls : public QObject {
    Q_OBJECT

  private:
    const QStringList designNames_{"Picture1", "Text9", "Combo7"};

  private Q_SLOTS:
    void addMakesHiddenNamedChild_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("type");
        QTest::newRow("label") << "VB.Label"
                               << "QLabel";
        QTest::newRow("text box") << "VB.Textbox"
                                  << "QLineEdit";
        QTest::newRow("shape") << "VB.Shape"
                               << "QFrame";
    }
    void addMakesHiddenNamedChild() {
        QFETCH(QString, className);
        QFETCH(QString, type);
        QWidget container;
        container.show();
        Controls controls(designNames_);
        QCOMPARE(controls.count(), 3);

        QWidget* added = controls.add(className, QStringLiteral("cmdButton3"), &container);
        QVERIFY(added);
        QCOMPARE(QString::fromLatin1(added->metaObject()->className()), type);
        QCOMPARE(added->objectName(), QStringLiteral("cmdButton3"));
        QCOMPARE(added->parentWidget(), &container);
        QVERIFY(added->isHidden());
        QVERIFY(!added->autoFillBackground());
        QCOMPARE(controls.count(), 4);
        QVERIFY(controls.contains(QStringLiteral("cmdButton3")));
        QCOMPARE(controls.add(className, QStringLiteral("cmdButton4"), &container)->objectName(),
                 QStringLiteral("cmdButton4"));
        QCOMPARE(controls.count(), 5);
    }

    void shapeIsAnOutlinedBox() {
        QWidget container;
        Controls controls({});
        auto* shape = qobject_cast<QFrame*>(
            controls.add(QStringLiteral("VB.Shape"), QStringLiteral("square"), &container));
        QVERIFY(shape);
        QCOMPARE(shape->frameShape(), QFrame::Box);
        QCOMPARE(shape->lineWidth(), 1);
    }

    void nameInUseIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("design control") << "Text9";
        QTest::newRow("design control, other letter case") << "text9";
        QTest::newRow("control added before") << "cmdButton3";
    }
    void nameInUseIsRefused() {
        QFETCH(QString, name);
        QWidget container;
        Controls controls(designNames_);
        controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"), &container);
        const qsizetype children = container.children().size();
        QVERIFY_THROWS_EXCEPTION(ControlError,
                                 controls.add(QStringLiteral("VB.Label"), name, &container));
        QCOMPARE(controls.count(), 4);
        QCOMPARE(container.children().size(), children);  // nothing was made
    }

    void unknownClassIsRefused() {
        QWidget container;
        Controls controls(designNames_);
        QVERIFY_THROWS_EXCEPTION(ControlError,
                                 controls.add(QStringLiteral("VB.CommandButton"),
                                              QStringLiteral("cmdButton3"), &container));
        QVERIFY_THROWS_EXCEPTION(ControlError, controls.add(QStringLiteral("vb.label"),
                                                            QStringLiteral("x"), &container));
        QCOMPARE(controls.count(), 3);
        QVERIFY(container.children().isEmpty());
        QVERIFY(!controls.contains(QStringLiteral("cmdButton3")));
    }

    void removeFreesTheName() {
        QWidget container;
        Controls controls(designNames_);
        QPointer<QWidget> label =
            controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"), &container);
        controls.remove(label);
        QVERIFY(label.isNull());
        QCOMPARE(controls.count(), 3);
        QVERIFY(!controls.contains(QStringLiteral("cmdButton3")));
        QVERIFY(controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"), &container));

        // A widget that was not added stays alive.
        auto* foreign = new QLabel(&container);
        controls.remove(foreign);
        QCOMPARE(foreign->parentWidget(), &container);
        QCOMPARE(controls.count(), 4);
    }

    // A control deleted with its container gives back its name and its place in the count.
    void controlsGoneWithTheirContainer() {
        Controls controls(designNames_);
        auto container = std::make_unique<QWidget>();
        controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"), container.get());
        container = std::make_unique<QWidget>();
        QVERIFY(!controls.contains(QStringLiteral("cmdButton3")));
        QVERIFY(controls.add(QStringLiteral("VB.Label"), QStringLiteral("cmdButton3"),
                             container.get()));
        QCOMPARE(controls.count(), 4);
    }

    // --- the list columns

    void multiLineBoxKeepsTextAndShowsLines() {
        platform::MultiLineBox box;
        box.appendLine(QStringLiteral("hotel"));
        box.appendLine(QString());
        box.appendLine(QStringLiteral("300m2"));
        QCOMPARE(box.text(), QStringLiteral("hotel\r\n\r\n300m2\r\n"));
        QCOMPARE(box.toPlainText(), QStringLiteral("hotel\n\n300m2\n"));

        box.setText(QStringLiteral("a\r\nb"));
        QCOMPARE(box.text(), QStringLiteral("a\r\nb"));
        QCOMPARE(box.toPlainText(), QStringLiteral("a\nb"));
        box.appendLine(QStringLiteral("c"));
        QCOMPARE(box.text(), QStringLiteral("a\r\nbc\r\n"));
        QCOMPARE(box.toPlainText(), QStringLiteral("a\nbc\n"));

        // A CR LF pair split across the old end and the new line breaks the line once.
        box.setText(QStringLiteral("x\r"));
        box.appendLine(QStringLiteral("\ny"));
        QCOMPARE(box.text(), QStringLiteral("x\r\ny\r\n"));
        QCOMPARE(box.toPlainText(), QStringLiteral("x\ny\n"));
    }

    void multiLineBoxCentresEveryLine() {
        platform::MultiLineBox box;
        box.resize(120, 200);
        box.setText(QStringLiteral("100\r\n"));
        box.appendLine(QStringLiteral("2500.5"));
        box.appendLine(QStringLiteral("7"));
        QCOMPARE(box.document()->blockCount(), 4);
        for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
            const Qt::Alignment alignment =
                block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
            QVERIFY(alignment == Qt::AlignHCenter ||
                    (alignment == Qt::AlignLeft &&  // no own alignment: the document's applies
                     !block.blockFormat().hasProperty(QTextFormat::BlockAlignment)));
        }
        QCOMPARE(box.document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    }

    void multiLineBoxNeverWrapsALine() {
        // A value wider than a narrow column still takes one shown line, so the lines of
        // neighbouring columns keep facing each other.
        platform::MultiLineBox box;
        box.resize(40, 200);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.appendLine(QStringLiteral("300.37029"));
        box.appendLine(QStringLiteral("7"));
        const QTextBlock first = box.document()->begin();
        QVERIFY(first.layout() != nullptr);
        QCOMPARE(first.layout()->lineCount(), 1);
    }

    // --- the database icon

    void packageIconOpensItsTarget() {
        platform::PackageIcon icon;
        icon.resize(97, 97);
        icon.show();
        QVERIFY(QTest::qWaitForWindowExposed(&icon));
        QCOMPARE(icon.caption(), QStringLiteral("Open Database"));
        QStringList opened;
        icon.setOpener([&opened](const QString& path) {
            opened << path;
            return true;
        });

        QTest::mouseDClick(&icon, Qt::LeftButton);
        QVERIFY(opened.isEmpty());  // no target yet

        icon.setTarget(QStringLiteral("/data/tessmar/DB1.sqlite"));
        QTest::mouseDClick(&icon, Qt::RightButton);
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(&icon, Qt::LeftButton);
        QVERIFY(opened.isEmpty());
        // Anywhere on the icon, its picture and caption included.
        QTest::mouseDClick(&icon, Qt::LeftButton, {}, QPoint(48, 20));
        QTest::mouseDClick(&icon, Qt::LeftButton, {}, QPoint(48, 80));
        QCOMPARE(opened, (QStringList{"/data/tessmar/DB1.sqlite", "/data/tessmar/DB1.sqlite"}));
    }
};

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
