#pragma once

#include "platform/Dialogs.h"

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace platform {

// One file dialog that remembers its title, filter and last choice between uses: FileName
// (the full path) and FileTitle (the name with extension, no folder) keep the last file chosen;
// a cancel changes neither.
class CommonDialog {
  public:
    CommonDialog(Dialogs& dialogs, QWidget* parent) : dialogs_(dialogs), parent_(parent) {}

    QString dialogTitle;
    QString filter;  // the filter as Qt's file dialog takes it ("Name (*.a *.b)")
    // Makes the filter the first time it is needed, when none is set (listing the formats a
    // reader knows loads its plugins, which start-up need not wait for).
    std::function<QString()> filterSource;
    QString currentFilter();
    QString initialDir;  // where the first use starts

    // True when the user chose a file; FileName and FileTitle then hold it.
    bool showOpen();
    // The save dialog, starting from a proposed file name instead of the last file (from the
    // last file all the same when the proposal is empty).
    bool showSave(const QString& proposal);
    // True when the user chose to print.
    bool showPrinter(QPrinter& printer);

    const QString& fileName() const { return fileName_; }
    const QString& fileTitle() const { return fileTitle_; }
    // Takes `path` as if the user had chosen it in the dialog (a file named on the command
    // line): FileName becomes its full path and FileTitle its name.
    void choose(const QString& path);

  private:
    bool take(const std::optional<QString>& chosen);
    QString start() const;

    Dialogs& dialogs_;
    QWidget* parent_;
    QString fileName_;
    QString fileTitle_;
};

}  // namespace platform
