/*
 * Checks how the stand-by window is laid out and how long it lives. The second test runs
 * rebuildBehindStandBy against a fake host and counts the top-level Form4 windows three times:
 * inside the host's rebuild, in the callback passed to the call, and after the call returns.
 * Comparing the counts shows when the window appears and when it is gone.
 */
#include "support/ScriptedDialogs.h"

#include "canvas/StandBy.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "shell/MainWindowHost.h"
#include "ui_form4.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

// The Form4 windows there are, and how many of them are shown.
struct StandBys {
    int all = 0;
    int shown = 0;
};
StandBys standBys() {
    StandBys found;
    // Hidden top-level windows are listed too, so a Form4 that was hidden but not deleted still
    // counts in all, though not in shown.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<canvas::Form4*>(window)) {
            ++found.all;
            found.shown += window->isVisible() ? 1 : 0;
        }
    }
    return found;
}

// A host that rebuilds a bare main window, and notes which stand-by windows were shown then.
class Host final : public shell::MainWindowHost {
  public:
    ScriptedDialogs dialogs;
    // Built from dialogs, so it must stay declared after it.
    std::unique_ptr<shell::Form1> form = std::make_unique<shell::Form1>(dialogs);
    int rebuilds = 0;
    StandBys duringRebuild;

    shell::Form1& mainWindow() override { return *form; }
    shell::Form1& rebuildMainWindow() override {
        ++rebuilds;
        duringRebuild = standBys();
        // The new form is constructed before the assignment deletes the old one, so both exist
        // briefly; references from an earlier mainWindow() dangle afterwards.
        form = std::make_unique<shell::Form1>(dialogs);
        form->show();
        return *form;
    }
};

}  // namespace

// The stand-by window Form4 and the rebuild it stands in for.
class TestStandBy : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void layout() {
        canvas::Form4 form;
        form.placeOnScreen();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Form4"));
        QCOMPARE(form.centralWidget()->mapToGlobal(QPoint(0, 0)), QPoint(11, 50));
        QCOMPARE(form.centralWidget()->size(), QSize(1259, 742));
        // The usual resizable border.
        QVERIFY(form.minimumSize() != form.maximumSize());
        platform::PictureBox* picture = form.ui().Picture1;
        QCOMPARE(picture->geometry(), QRect(8, 8, 665, 473));
        QVERIFY(!picture->document().hasPicture());
        QStringList titles;
        for (QAction* title : form.menuBar()->actions()) {
            QVERIFY(title->menu());
            QVERIFY(title->menu()->actions().isEmpty());
            QVERIFY(title->isVisible());
            titles << title->text();
        }
        QCOMPARE(titles, (QStringList{"File", "Edit", "About"}));
    }

    // Form4 is shown while the main window is rebuilt, and only then.
    void shownOnlyWhileTheMainWindowIsRebuilt() {
        Host host;
        // QPointer turns null when its object is deleted, which proves below that the old form
        // really went.
        QPointer<shell::Form1> old = host.form.get();
        StandBys beforeItGoes;
        bool newWindowShown = false;
        shell::Form1& rebuilt = canvas::rebuildBehindStandBy(host, [&] {
            beforeItGoes = standBys();
            // host.form already holds the replacement here, because the rebuild has run.
            newWindowShown = host.form->isVisible();
        });
        QCOMPARE(host.rebuilds, 1);
        QCOMPARE(&rebuilt, host.form.get());
        QVERIFY(old.isNull());
        QCOMPARE(host.duringRebuild.shown, 1);
        QCOMPARE(beforeItGoes.shown, 1);
        QVERIFY(newWindowShown);
        // Zero in all means the stand-by was destroyed, not just hidden.
        QCOMPARE(standBys().all, 0);
        QCOMPARE(standBys().shown, 0);
    }
};

QTEST_MAIN(TestStandBy)
#include "tst_standby.moc"
