#pragma once

#include "canvas/WorkingCopy.h"
#include "platform/DataFolder.h"
#include "shell/Form1.h"

#include <QPointer>
#include <QString>

namespace platform {
class Dialogs;
class FailureReport;
}  // namespace platform

namespace canvas {

// Where the working copy of the map picture is (see WorkingCopy).
QString workingCopyPath(const platform::DataFolder& folder);

inline constexpr const char* kSaveNeedsMapName =
    "Enter a Map Name in the Fields unter 'Enter File Name : (Name of Map to be stored)' ";
inline constexpr const char* kFileToSave = "File to save: ";

// Open Image, Save and Print of the map picture.
class PictureFiles {
  public:
    // Failures are handed to `failures`: a picture that cannot be opened or saved is told at
    // once, a working copy that could not be written in the background is noted.
    PictureFiles(platform::Dialogs& dialogs, platform::FailureReport& failures,
                 platform::DataFolder folder);

    // The window whose picture the commands work on (again after a rebuild), which shows no
    // map picture yet.
    void attach(shell::Form1& form) {
        form_ = &form;
        mapPicture_ = QImage();
    }
    // A map picture was just shown from its file (Open Tessmar Image...., Refresh Map): the
    // picture layer as it is now is the map itself, before anything is drawn on it.
    // The map picture came from mapFile (Open Tessmar Image....); none when it is the same map
    // as before (Refresh Map shows it again from the working copy).
    void mapPictureShown(const QString& mapFile = QString());

    // Asks for a picture file and opens it; true when it opened. A cancel changes nothing.
    bool openImage();
    // Opens a picture file as Open Image does once a file is chosen: the picture shown at its
    // own size, the drawing and the snapshot dropped, the tooltip emptied, the working copy
    // written and the file's name taken as the map name. A file that cannot be read leaves
    // everything as it was and says why.
    bool openFile(const QString& path);
    // Opens a picture named without the dialog (on the command line) exactly as Open Image
    // does when that file is chosen: the dialog then holds it, as its last choice.
    bool openNamedFile(const QString& path);
    // Writes the picture with its marks to a file the user chooses. The dialog proposes a new
    // name beside the map picture (town-marked.png for town.png), and saving onto the map
    // picture itself is done only when the user says Yes to a question that says so.
    void save();
    // The name Save proposes for the map picture at mapFile.
    static QString markedName(const QString& mapFile);
    // What Save asks before writing over the map picture mapFile.
    static QString overwriteMapQuestion(const QString& mapFile);
    // Prints the picture with its marks on the printer the user chooses.
    void print();

    // "Change Data on Map" keeps the map picture (never a mark drawn on it) as the working copy
    // for Refresh Map to show again. Without a picture, or when it cannot be written, nothing
    // is written and nothing is said: the window it belongs to is open already.
    void keepWorkingCopy();
    // The working copy as last written, once every write handed in is done (wait for that
    // with workingCopy().whenWritten). Throws platform::FileError, naming the file and the
    // reason, when it cannot be read.
    QImage readWorkingCopy();
    // What a message says could not be done when the working copy could not be written.
    static QString workingCopyAction();

    // The map picture's own file, as last opened or shown (the working copy is a copy of its
    // pixels only); empty when none was.
    const QString& mapFile() const { return mapFile_; }

    // The working copy, written in the background; whatever reads it waits for it first.
    WorkingCopy& workingCopy() { return workingCopy_; }

  private:
    void tell(const QString& text);
    // Hands the picture to the working copy; the failure when the file cannot be written there
    // at all.
    std::optional<platform::FileError> writeWorkingCopy(const QImage& picture);

    // What the working copy holds: the map picture as it was shown from its file. A drag's
    // preview puts the figures drawn before it into the picture layer (its press's snapshot),
    // so the layer itself would bring them back under the marks Refresh Map draws again, and
    // keep those of marks deleted since.
    QImage workingCopyPicture() const;

    platform::Dialogs& dialogs_;
    platform::FailureReport& failures_;
    platform::DataFolder folder_;
    WorkingCopy workingCopy_;
    QPointer<shell::Form1> form_;
    QImage mapPicture_;  // the map picture as shown from its file; null when none was
    QString mapFile_;    // the file it was opened from; empty when none was
};

}  // namespace canvas
