/*
 * Sets up the main window's one file dialog for map pictures, whether the user is asked or a path
 * is given, and adds mark labels to the picture while the program runs.
 */
#include "shell/RuntimeControls.h"

#include "platform/PictureBox.h"
#include "platform/PictureFile.h"
#include "shell/Form1.h"
#include "ui_form1.h"

namespace shell {

QString pictureFilter() {
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(Form1::kPictureFilterName),
                                         platform::readablePicturePatterns());
}

namespace {
// Title and filter are set again at each call, so asking and choosing by path start from the same
// dialog.
platform::CommonDialog& mapPictureDialog(Form1& form) {
    platform::CommonDialog& dialog = form.commonDialog1();
    dialog.dialogTitle = QString::fromLatin1(kOpenPictureTitle);
    dialog.filter = pictureFilter();
    return dialog;
}
}  // namespace

bool askForMapPicture(Form1& form) {
    return mapPictureDialog(form).showOpen();
}

void chooseMapPicture(Form1& form, const QString& path) {
    mapPictureDialog(form).choose(path);
}

platform::PictureItem* addMarkLabel(Form1& form, QPointF at, const QString& caption) {
    platform::Controls& controls = form.controls();
    // The count is read before the label is added: with 12 controls the new one is named
    // cmdButton12.
    auto* label = static_cast<platform::PictureItem*>(controls.add(
        QStringLiteral("VB.Label"), QStringLiteral("cmdButton") + QString::number(controls.count()),
        form.ui().Picture1));
    label->setPosition(at);
    label->setText(caption);
    label->setVisible(true);
    return label;
}

}  // namespace shell
