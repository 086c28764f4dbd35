#pragma once

#include "platform/DataFolder.h"

#include <QTemporaryDir>

// A fresh data folder for one test, removed afterwards.
class TempDataFolder {
  public:
    TempDataFolder() : folder_(dir_.path()) {}
    const platform::DataFolder& folder() const { return folder_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
    platform::DataFolder folder_;
};
