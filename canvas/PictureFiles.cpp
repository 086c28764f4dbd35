#include "canvas/PictureFiles.h"

#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "platform/PictureBox.h"
#include "platform/PictureFile.h"
#include "shell/Form1.h"
#include "shell/RuntimeControls.h"
#include "ui_form1.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>

namespace canvas {

QString workingCopyPath(const platform::DataFolder& folder) {
    return folder.filePath(QString::fromLatin1(WorkingCopy::kFileName));
}

PictureFiles::PictureFiles(platform::Dialogs& dialogs, platform::FailureReport& failures,
                           platform::DataFolder folder)
    : dialogs_(dialogs), failures_(failures), folder_(folder), workingCopy_(std::move(folder)) {
    // A working copy that could not be written is noted when it is known, without stopping
    // the user: the write was in the background, and whatever needs the file (Refresh Map,
    // Save) tells it again.
    QObject::connect(&workingCopy_, &WorkingCopy::failed, &workingCopy_,
                     [this](const platform::FileError& failure) {
                         failures_.note(failure, workingCopyAction());
                     });
}

QString PictureFiles::workingCopyAction() {
    return QStringLiteral("The map picture could not be kept for Refresh Map");
}

std::optional<platform::FileError> PictureFiles::writeWorkingCopy(const QImage& picture) {
    if (auto problem = workingCopy_.writeProblem()) {
        return problem;
    }
    workingCopy_.write(picture);
    return std::nullopt;
}

void PictureFiles::mapPictureShown(const QString& mapFile) {
    if (form_) {
        mapPicture_ = form_->ui().Picture1->document().picture();
    }
    if (!mapFile.isEmpty()) {
        mapFile_ = QFileInfo(mapFile).absoluteFilePath();
    }
}

QString PictureFiles::markedName(const QString& mapFile) {
    const QFileInfo map(mapFile);
    const QString suffix = map.suffix().isEmpty() ? QString() : QLatin1Char('.') + map.suffix();
    return platform::writablePictureName(
        map.dir().filePath(map.completeBaseName() + QStringLiteral("-marked") + suffix));
}

QString PictureFiles::overwriteMapQuestion(const QString& mapFile) {
    return QStringLiteral(
               "This is the map picture itself (%1). Saving into it draws the marks into the map "
               "for good, and Open Tessmar Image.... would then draw every mark a second time over "
               "them. Save into the map picture all the same?")
        .arg(QDir::toNativeSeparators(mapFile));
}

namespace {
// Whether two paths name the same file, also through links or a different spelling.
bool sameFile(const QString& a, const QString& b) {
    const QFileInfo first(a), second(b);
    if (first.exists() && second.exists()) {
        return first.canonicalFilePath() == second.canonicalFilePath();
    }
    return first.absoluteFilePath() == second.absoluteFilePath();
}
}  // namespace

QImage PictureFiles::workingCopyPicture() const {
    return !mapPicture_.isNull() ? mapPicture_ : form_->ui().Picture1->document().picture();
}

void PictureFiles::keepWorkingCopy() {
    if (!form_ || !form_->ui().Picture1->document().hasPicture() || workingCopy_.writeProblem()) {
        return;
    }
    workingCopy_.write(workingCopyPicture(), true);
}

QImage PictureFiles::readWorkingCopy() {
    // Only waits when read before the writes ended (the window waits for them with
    // WorkingCopy::whenWritten first).
    if (!workingCopy_.waitForWrites()) {
        throw *workingCopy_.lastFailure();
    }
    platform::LoadedPicture loaded = platform::loadPicture(workingCopy_.path());
    if (loaded.failure) {
        throw *loaded.failure;
    }
    return loaded.image;
}

void PictureFiles::tell(const QString& text) {
    dialogs_.message(form_, text);
}

bool PictureFiles::openImage() {
    if (!form_) {
        return false;
    }
    return shell::askForMapPicture(*form_) && openFile(form_->commonDialog1().fileName());
}

bool PictureFiles::openNamedFile(const QString& path) {
    if (!form_) {
        return false;
    }
    shell::chooseMapPicture(*form_, path);
    return openFile(form_->commonDialog1().fileName());
}

bool PictureFiles::openFile(const QString& path) {
    if (!form_) {
        return false;
    }
    // Read first: a file that is not a readable picture changes nothing.
    platform::LoadedPicture loaded = platform::loadPicture(path);
    if (loaded.image.isNull()) {
        if (loaded.failure) {
            failures_.tell(*loaded.failure, QStringLiteral("The map picture could not be opened"));
        }
        return false;
    }
    // The new picture replaces the old one with its drawing; the snapshot goes too.
    Ui::Form1& ui = form_->ui();
    ui.Picture18->document().setPicture(QImage());
    ui.Picture1->document().setPicture(loaded.image);
    form_->shownMarks().figuresGone();
    ui.Picture1->setToolTip(QString());
    mapPicture_ = ui.Picture1->document().picture();

    if (const auto failure = writeWorkingCopy(mapPicture_)) {
        // The map stays shown, but its name is not taken: marks placed now would be stored
        // under the previous map's name, so say so.
        failures_.tell(*failure, QStringLiteral("The map picture is shown, but its name was "
                                                "not taken as the map name"));
        return false;
    }
    mapFile_ = QFileInfo(path).absoluteFilePath();
    ui.Text9->setText(QFileInfo(path).fileName());
    return true;
}

void PictureFiles::save() {
    if (!form_) {
        return;
    }
    Ui::Form1& ui = form_->ui();
    if (ui.Text9->text().isEmpty()) {
        tell(QString::fromLatin1(kSaveNeedsMapName));
        return;
    }
    if (!ui.Picture1->document().hasPicture()) {
        tell(QStringLiteral("There is no map picture to save. Open one with File > Open Image."));
        return;
    }
    if (const auto failure = writeWorkingCopy(workingCopyPicture())) {
        failures_.tell(*failure, QStringLiteral("Nothing was saved"));
        return;
    }
    platform::CommonDialog& dialog = form_->commonDialog1();
    // The dialog proposes a new file beside the map picture, never the map picture itself,
    // with an extension a picture can be written as (town.gif is proposed as
    // town-marked.png); without a map file, the last file's name.
    const QString proposal = mapFile_.isEmpty() ? platform::writablePictureName(dialog.fileName())
                                                : markedName(mapFile_);
    if (!dialog.showSave(proposal)) {
        return;  // a cancel writes nothing, and never the file the dialog still names
    }
    // Writing the marks into the map picture itself burns them in: asked first, No by default.
    if (!mapFile_.isEmpty() && sameFile(dialog.fileName(), mapFile_) &&
        !dialogs_.ask(form_, overwriteMapQuestion(mapFile_))) {
        return;
    }
    // A name whose format cannot be written is refused before anything is confirmed or moved.
    if (const auto problem = platform::pictureFormatProblem(dialog.fileName())) {
        failures_.tell(*problem, QStringLiteral("Nothing was saved"));
        return;
    }
    // The marks become part of the picture layer.
    ui.Picture18->document().holdSnapshot(ui.Picture1->document().takeSnapshot());
    ui.Picture1->document().setPicture(ui.Picture18->document().heldSnapshot());
    form_->shownMarks().drawingKept();
    tell(QString::fromLatin1(kFileToSave) + dialog.fileName());
    if (const auto failure =
            platform::savePicture(ui.Picture1->document().picture(), dialog.fileName())) {
        failures_.tell(*failure, QStringLiteral("The picture could not be saved"));
    }
}

void PictureFiles::print() {
    if (!form_) {
        return;
    }
    Ui::Form1& ui = form_->ui();
    QPrinter printer(QPrinter::HighResolution);
    if (!form_->commonDialog2().showPrinter(printer)) {
        return;
    }
    const QImage page = ui.Picture1->document().image();
    if (page.isNull()) {
        tell(QStringLiteral("There is no map picture to print. Open one with File > Open Image."));
        return;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        const QString target =
            printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        failures_.tell(platform::FileError(QStringLiteral("The printer \"%1\"").arg(target),
                                           QStringLiteral("cannot be printed to"),
                                           QStringLiteral("Check that the printer is on and set "
                                                          "up, or print to a file.")),
                       QStringLiteral("The map could not be printed"));
        return;
    }
    // The whole map, as large as the page allows, keeping its proportions.
    const QRect area = painter.viewport();
    QSize size = page.size();
    size.scale(area.size(), Qt::KeepAspectRatio);
    painter.setViewport(area.x(), area.y(), size.width(), size.height());
    painter.setWindow(page.rect());
    painter.drawImage(0, 0, page);
    painter.end();
}

}  // namespace canvas
