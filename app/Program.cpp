#include "app/Program.h"

#include "mapdb/SqliteMarkStore.h"
#include "platform/MultiLineBox.h"
#include "platform/PackageIcon.h"
#include "platform/PictureBox.h"
#include "shell/Form1.h"
#include "ui_form1.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QSaveFile>
#include <QStatusBar>

namespace app {

Program::Program(platform::Dialogs& dialogs, platform::DataFolder folder, Sources sources)
    : Program(dialogs, folder, mapdb::openLocalStore(folder), std::move(sources)) {}

Program::Program(platform::Dialogs& dialogs, platform::DataFolder folder,
                 std::unique_ptr<mapdb::MarkStore> store, Sources sources)
    : dialogs_(dialogs),
      folder_(folder),
      sources_(std::move(sources)),
      store_(std::move(store)),
      pictureFiles_(dialogs, folder),
      placement_(dialogs, *store_, labels_, sources_.cursor),
      display_(dialogs, *store_, labels_) {
    build();
}

Program::~Program() = default;

void Program::build() {
    form_ = std::make_unique<shell::Form1>(dialogs_);
    shell::Form1& form = *form_;
    Ui::Form1& ui = form.ui();
    pictureFiles_.attach(form);
    placement_.attach(form);
    display_.attach(form);
    shell::startUp(form);
    clock_ = std::make_unique<shell::Clock>(*ui.Label4, form.timer2(), sources_.time);
    ui.OLE2->setTarget(mapdb::databasePath(folder_));

    connect(ui.Open, &QAction::triggered, this,
            [this] { command([this] { pictureFiles_.openImage(); }); });
    connect(ui.Save, &QAction::triggered, this,
            [this] { command([this] { pictureFiles_.save(); }); });
    connect(ui.Print, &QAction::triggered, this,
            [this] { command([this] { pictureFiles_.print(); }); });
    connect(ui.Loads, &QAction::triggered, this,
            [this] { command([this] { display_.openStoredMap(); }); });
    connect(ui.Command7, &QPushButton::clicked, this, [this] {
        command([this] { shell::insertItem(*form_->ui().Text10, *form_->ui().Combo7); });
    });
    connect(&form, &shell::Form1::mapNameClicked, this, [this] {
        command([this] { shell::takeFileTitle(*form_->ui().Text9, form_->commonDialog1()); });
    });

    platform::PictureBox* picture = ui.Picture1;
    connect(picture, &platform::PictureBox::mouseDown, this,
            [this](Qt::MouseButton button, platform::MapPoint at) {
                command([&] { placement_.mouseDown(button, at); });
            });
    connect(
        picture, &platform::PictureBox::mouseMove, this,
        [this](Qt::MouseButtons held, platform::MapPoint at) { placement_.mouseMove(held, at); });
    connect(picture, &platform::PictureBox::mouseUp, this,
            [this](Qt::MouseButton button, platform::MapPoint at) {
                command([&] { placement_.mouseUp(button, at); });
            });
    connect(picture, &platform::PictureBox::releaseLost, this,
            [this] { command([this] { placement_.releaseLost(); }); });
}

void Program::start(const QString& picture) {
    form_->placeOnScreen();
    form_->show();
    if (!picture.isEmpty()) {
        command([&] { pictureFiles_.openFile(picture); });
    } else {
        writeState();
    }
}

void Program::writeState() const {
    if (stateFile_.isEmpty() || !form_) {
        return;
    }
    Ui::Form1& ui = form_->ui();
    QJsonObject columns;
    const std::pair<const char*, platform::MultiLineBox*> boxes[] = {
        {"Text1", ui.Text1}, {"Text2", ui.Text2},   {"Text3", ui.Text3},
        {"Text4", ui.Text4}, {"Text14", ui.Text14}, {"Text15", ui.Text15}};
    for (const auto& [name, box] : boxes) {
        columns.insert(QLatin1String(name), box->text());
    }
    // Where the picture's unit origin is on the screen, so a test can aim at picture units.
    const QPoint origin = ui.Picture1->mapToGlobal(ui.Picture1->clientOrigin());
    const platform::UserScale& scale = ui.Picture1->scale();
    // Where a test of the real program finds the controls it drives.
    QJsonObject widgets;
    auto place = [&](const QString& name, QWidget* widget, QRect rect) {
        const QPoint topLeft = widget->mapToGlobal(rect.topLeft());
        widgets.insert(name, QJsonArray{topLeft.x(), topLeft.y(), rect.width(), rect.height()});
    };
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui.Combo1, ui.Combo7, ui.Combo8, ui.Text9}) {
        place(widget->objectName(), widget, widget->rect());
    }
    place(QStringLiteral("File"), form_->menuBar(),
          form_->menuBar()->actionGeometry(ui.File->menuAction()));
    QJsonObject state{
        {QStringLiteral("Text9"), ui.Text9->text()},
        {QStringLiteral("Text11"), ui.Text11->text()},
        {QStringLiteral("Text11Visible"), ui.Text11->isVisible()},
        {QStringLiteral("status"), form_->statusBar()->currentMessage()},
        {QStringLiteral("columns"), columns},
        {QStringLiteral("controls"), form_->controls().count()},
        {QStringLiteral("pictureOrigin"), QJsonArray{origin.x(), origin.y()}},
        {QStringLiteral("pixelsPerUnit"),
         QJsonArray{scale.pixelsPerUnitX(), scale.pixelsPerUnitY()}},
        {QStringLiteral("scaleOrigin"), QJsonArray{scale.left, scale.top}},
        {QStringLiteral("pictureSize"),
         QJsonArray{ui.Picture1->picture().width(), ui.Picture1->picture().height()}},
        {QStringLiteral("markPending"), placement_.markPending()},
        {QStringLiteral("widgets"), widgets},
    };
    QSaveFile file(stateFile_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(state).toJson());
        file.commit();
    }
}

}  // namespace app
