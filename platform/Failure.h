#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace platform {

// What the user can do about a failure, by its cause. The words of each are in one place
// (remedy()), so every failure with the same cause gives the same advice.
enum class Remedy {
    TryAgain,          // nothing better is known
    MakeWritable,      // a file or folder that may not be written
    FreeSpace,         // a full disk
    CheckDisk,         // the disk could not be read or written
    WaitForOther,      // another program holds the database
    RestoreBackup,     // a damaged file
    MoveFileAway,      // something that is not a database where the database belongs
    UseNewerProgram,   // written by a newer version
    OtherDatabase,     // tables this program did not make
    UseAnotherFolder,  // the data folder cannot be used
    CheckServer,       // the server cannot be reached or does not answer
    WaitForServer,     // the connection to the server was lost
    AskForRights,      // the server's user may not do this
    GivePassword,      // the server wants a password
    FixAddress,        // a team database's address that cannot be used
    FixSettingsFile,   // the settings file cannot be read
    ChoosePicture,     // a picture file that cannot be read
    ChooseOtherName,   // a picture cannot be written under that name
    ClearThePlace,     // something other than a file stands where the file goes
    FixWorldFile,      // a world file beside a map picture that cannot be read
    GiveKnownCrs,      // a coordinate system that cannot be used
    ReportIt,          // an error the program did not expect
};

// The advice for a cause, as a sentence the user reads.
QString remedy(Remedy cause);

// A failure the user is told about, in parts: which file or server ("The database file
// \"/home/ann/DB1.sqlite\""), what went wrong with it in plain words ("cannot be written: it
// is read-only"), and what to do about it. What could not be done ("The mark could not be
// stored") is told by whoever shows it, unless the failure says it itself (action()).
// Each kind of failure is a type of its own; the command boundary shows any of them, in the
// one shape failureMessage() gives.
class Failure : public std::runtime_error {
  public:
    Failure(QString where, QString why, QString todo);
    Failure(QString where, QString why, Remedy cause)
        : Failure(std::move(where), std::move(why), remedy(cause)) {}

    // Which file or server, as the subject of the sentence.
    const QString& where() const { return where_; }
    // What went wrong with it, in plain words, without a final full stop.
    const QString& why() const { return why_; }
    // What the user can do about it.
    const QString& todo() const { return todo_; }
    // What could not be done, when the failure knows better than the command it ended; empty
    // otherwise.
    const QString& action() const { return action_; }
    void setAction(const QString& action) { action_ = action; }

    // The sentence of the cause: "<where> <why>." ("The database file "x" cannot be read: it
    // is damaged."). What a terminal line or a longer sentence quotes.
    QString text() const;
    const char* what() const noexcept override { return whatText_.c_str(); }

  private:
    QString where_;
    QString why_;
    QString todo_;
    QString action_;
    std::string whatText_;  // text(), for those that know only std::exception
};

// A database that cannot be opened, read or written.
class DbError : public Failure {
  public:
    using Failure::Failure;
};

// A file other than a database (a picture, the working copy, the settings file, the data
// folder) that cannot be read or written.
class FileError : public Failure {
  public:
    using Failure::Failure;
};

// The one shape of a failure's message, each part on a line of its own:
//   what could not be done ("Open Image failed.", or the failure's own action())
//   which file or server, and why in plain words ("The database file "x" cannot be ...")
//   what to do ("Free some space on that disk, then try again.")
QStringList failureParts(const Failure& failure, const QString& action);
// The parts as a message box shows them, one a line.
QString failureMessage(const Failure& failure, const QString& action);
// The parts on one line, for a status bar or a terminal.
QString failureLine(const Failure& failure, const QString& action);

// Where the program tells its failures: the command boundary. The layers below it hand their
// failures over rather than opening message boxes of their own.
class FailureReport {
  public:
    virtual ~FailureReport() = default;
    // A failure of something the user just did: told at once, in a message box.
    virtual void tell(const Failure& failure, const QString& action) = 0;
    // A failure of work done in the background: told without stopping the user (the main
    // window's status line, and the terminal), so the information stays.
    virtual void note(const Failure& failure, const QString& action) = 0;
};

}  // namespace platform

// A database's failure goes from the store's thread to the window's in a signal.
Q_DECLARE_METATYPE(platform::DbError)
