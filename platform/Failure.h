#pragma once

#include <QString>

#include <stdexcept>

namespace platform {

// A failure the user is told about, with the text they read: what could not be done, with
// which file or server, why in plain words and, where there is one, what to do about it.
// Each kind of failure is a type of its own; the command boundary shows any of them.
class Failure : public std::runtime_error {
  public:
    explicit Failure(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

  private:
    QString text_;
};

// A database that cannot be opened, read or written.
class DbError : public Failure {
  public:
    using Failure::Failure;
};

// A file other than a database (a picture, the working copy, the settings file) that cannot
// be read or written.
class FileError : public Failure {
  public:
    using Failure::Failure;
};

}  // namespace platform
