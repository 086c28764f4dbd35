/*
 * Builds the sentences a user reads when something fails. A Failure takes its subject, reason and
 * advice when it is made, the advice often from remedy(), and stores the finished cause for
 * what(). failureParts() then puts action, cause and advice in order and drops the empty ones;
 * failureMessage() and failureLine() only join that list differently.
 */
#include "platform/Failure.h"

namespace platform {

QString remedy(Remedy cause) {
    // There is no default case, so a compiler can warn when a new Remedy has no words here.
    switch (cause) {
        case Remedy::TryAgain:
            return QStringLiteral("Try again; if it fails again, check the file or server named.");
        case Remedy::MakeWritable:
            // Adjacent literals are joined as they stand: the space ending a piece is what keeps
            // its last word apart from the next piece.
            return QStringLiteral(
                "Make it and its folder writable for you, or use another folder (for the data "
                "folder, start the program with --data-dir).");
        case Remedy::FreeSpace:
            return QStringLiteral("Free some space on that disk, then try again.");
        case Remedy::CheckDisk:
            return QStringLiteral(
                "Check that the disk is still there and sound (a removed or failing disk gives "
                "this), then try again.");
        case Remedy::WaitForOther:
            return QStringLiteral(
                "Wait until the other program is done with the database, or close it, then try "
                "again.");
        case Remedy::RestoreBackup:
            return QStringLiteral(
                "Put back a copy of the file from a backup; the program does not repair it.");
        case Remedy::MoveFileAway:
            return QStringLiteral(
                "Move that file away (the program then makes a new database there), or start "
                "the program with --data-dir naming another folder.");
        case Remedy::UseNewerProgram:
            return QStringLiteral("Open it with the newer version of the program that wrote it.");
        case Remedy::OtherDatabase:
            return QStringLiteral(
                "Use a database this program made: another data folder (--data-dir) or team "
                "database (--database).");
        case Remedy::UseAnotherFolder:
            return QStringLiteral(
                "Start the program with --data-dir naming a folder you may write, or move what "
                "stands in the folder's place.");
        case Remedy::CheckServer:
            return QStringLiteral(
                "Check that the server is running and can be reached from here, then try again.");
        case Remedy::WaitForServer:
            return QStringLiteral(
                "Try again once the server is back; the program connects anew by itself.");
        case Remedy::AskForRights:
            return QStringLiteral(
                "Ask the administrator of the database for the rights this needs.");
        case Remedy::GivePassword:
            return QStringLiteral(
                "Put the password in ~/.pgpass or in a service file, then try again.");
        case Remedy::FixAddress:
            return QStringLiteral(
                "Correct the address given with --database or in the settings file (see "
                "tessmar-map --help).");
        case Remedy::FixSettingsFile:
            return QStringLiteral(
                "Correct the settings file, or move it away to start with the defaults.");
        case Remedy::ChoosePicture:
            return QStringLiteral("Choose another picture file, or a sound copy of this one.");
        case Remedy::ChooseOtherName:
            return QStringLiteral("Choose another name or folder for the file.");
        case Remedy::ClearThePlace:
            return QStringLiteral("Move away what stands where the file goes, then try again.");
        case Remedy::FixWorldFile:
            return QStringLiteral(
                "Correct the world file (six numbers, one a line), or move it away from the "
                "picture.");
        case Remedy::GiveKnownCrs:
            return QStringLiteral(
                "Give the world file's coordinate system by an EPSG code PROJ knows, as "
                "EPSG:NNNN (such as EPSG:32633 for WGS 84 / UTM zone 33N).");
        case Remedy::ReportIt:
            return QStringLiteral(
                "Try again; if it keeps failing, report it with the steps that led to it.");
    }
    // Reached only by a value that is no enumerator, such as a cast number. The call goes one
    // level deep, as TryAgain has a case above.
    return remedy(Remedy::TryAgain);
}

// The base class gets an empty string because what() is overridden to return whatText_.
Failure::Failure(QString where, QString why, QString todo)
    : std::runtime_error(std::string()),
      where_(std::move(where)),
      why_(std::move(why)),
      todo_(std::move(todo)) {
    // A reason quoted from a server or a library may end in its own full stop: the sentence
    // gets one.
    why_ = why_.trimmed();
    // Every closing stop goes, so "timed out..." becomes "timed out" and text() adds a single one.
    // A reason of stops alone ends up empty, which text() treats as no reason.
    while (why_.endsWith(QLatin1Char('.'))) {
        why_.chop(1);
    }
    // Must come after the trimming, since text() reads why_. Storing the result lets what() hand
    // out a pointer that lasts as long as the failure. A later setAction() does not make it stale,
    // as text() leaves the action out.
    whatText_ = text().toStdString();
}

QString Failure::text() const {
    if (where_.isEmpty()) {
        // With no subject the reason starts the sentence: "cannot be read" gives "Cannot be
        // read.". The empty check also guards at(0), and an empty result makes failureParts()
        // leave the cause out.
        return why_.isEmpty() ? QString() : why_.at(0).toUpper() + why_.mid(1) + QLatin1Char('.');
    }
    if (why_.isEmpty()) {
        return where_ + QLatin1Char('.');
    }
    return where_ + QLatin1Char(' ') + why_ + QLatin1Char('.');
}

namespace {
// Ends a text with a full stop unless it already has an end mark: "Open Image failed" gains one,
// "Try again?" stays. Blank text comes back empty, so no lone stop is shown.
QString sentence(QString text) {
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('?')) &&
        !text.endsWith(QLatin1Char('!'))) {
        text += QLatin1Char('.');
    }
    return text;
}
}  // namespace

QStringList failureParts(const Failure& failure, const QString& action) {
    QStringList parts;
    // The failure's own action wins over the caller's, which is used only when none was set. The
    // cause needs no sentence(), as text() ends it itself.
    for (const QString& part : {sentence(failure.action().isEmpty() ? action : failure.action()),
                                failure.text(), sentence(failure.todo())}) {
        if (!part.isEmpty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

QString failureMessage(const Failure& failure, const QString& action) {
    // A missing part leaves no blank line: without advice the message has two lines, not three.
    return failureParts(failure, action).join(QLatin1Char('\n'));
}

QString failureLine(const Failure& failure, const QString& action) {
    // Each part ends in its own mark, so a space is enough between them. Line breaks inside a part
    // are not removed here.
    return failureParts(failure, action).join(QLatin1Char(' '));
}

}  // namespace platform
