#include "support/ScriptedDialogs.h"

#include "app/CommandBoundary.h"

#include <QTest>

#include <functional>
#include <new>
#include <stdexcept>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Dialogs whose message box itself fails.
class BrokenMessages final : public platform::Dialogs {
  public:
    std::optional<QString> openFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return std::nullopt;
    }
    bool choosePrinter(QWidget*, QPrinter&) override { return false; }
    void message(QWidget*, const QString&) override {
        ++asked;
        throw std::bad_alloc();
    }
    int asked = 0;
};

}  // namespace

class TestCommandBoundary : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void failureIsReportedByName_data() {
        QTest::addColumn<std::function<void()>>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("a runtime error")
            << std::function<void()>([] { throw std::runtime_error("disk full"); })
            << "Open Image failed: disk full";
        QTest::newRow("a logic error, its text in UTF-8")
            << std::function<void()>([] { throw std::out_of_range("slot -1 \xc3\xa9"); })
            << QStringLiteral("Open Image failed: slot -1 \u00e9");
        QTest::newRow("no std::exception at all") << std::function<void()>([] { throw 42; })
                                                  << "Open Image failed: an unexpected error "
                                                     "occurred.";
    }
    void failureIsReportedByName() {
        QFETCH(std::function<void()>, command);
        QFETCH(QString, message);
        ScriptedDialogs dialogs;
        QWidget window;
        QWidget* parentAsked = nullptr;
        app::CommandBoundary boundary(dialogs, [&]() -> QWidget* {
            parentAsked = &window;
            return &window;
        });
        QVERIFY(!boundary.run(QStringLiteral("Open Image"), command));
        QCOMPARE(dialogs.messages, QStringList{message});
        QCOMPARE(parentAsked, &window);
    }

    void commandThatEndsWellSaysNothing() {
        ScriptedDialogs dialogs;
        app::CommandBoundary boundary(dialogs, [] { return nullptr; });
        int runs = 0;
        QVERIFY(boundary.run(QStringLiteral("Save"), [&] { ++runs; }));
        QCOMPARE(runs, 1);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // Even a message box that fails lets nothing out; the failure goes to the terminal.
    void failingMessageBoxLetsNothingOut() {
        BrokenMessages dialogs;
        app::CommandBoundary boundary(dialogs, [] { return nullptr; });
        bool escaped = false;
        try {
            QVERIFY(!boundary.run(QStringLiteral("Print"),
                                  [] { throw std::runtime_error("no printer"); }));
        } catch (...) {
            escaped = true;
        }
        QVERIFY(!escaped);
        QCOMPARE(dialogs.asked, 1);
    }
};

QTEST_MAIN(TestCommandBoundary)
#include "tst_commandboundary.moc"
