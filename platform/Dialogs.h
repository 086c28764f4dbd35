#pragma once

#include <QString>

#include <optional>

class QPrinter;
class QWidget;

namespace platform {

// The modal dialogs the program asks the user through. The program uses Qt's dialogs
// (QtDialogs); tests pass a scripted implementation so every handler runs headless.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // The chosen file's full path, or nothing when the user cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const QString& title,
                                            const QString& filter, const QString& start) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& title,
                                            const QString& filter, const QString& start) = 0;
    // Lets the user choose and set up a printer; false when cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer) = 0;
    // A message with one OK button.
    virtual void message(QWidget* parent, const QString& text) = 0;
    // A question with Yes and No, No being the default; true for Yes. Dialogs that cannot ask
    // answer No, which leaves everything as it is.
    virtual bool ask(QWidget* parent, const QString& text) {
        (void)parent;
        (void)text;
        return false;
    }
    // A line of text asked for, start proposed; nothing when the user cancelled. Dialogs that
    // cannot ask answer nothing.
    virtual std::optional<QString> askText(QWidget* parent, const QString& text,
                                           const QString& start) {
        (void)parent;
        (void)text;
        (void)start;
        return std::nullopt;
    }
};

class QtDialogs final : public Dialogs {
  public:
    std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& filter,
                                    const QString& start) override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;
    void message(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text) override;
    std::optional<QString> askText(QWidget* parent, const QString& text,
                                   const QString& start) override;
};

// Caption of the program's message boxes.
inline constexpr const char* kMessageTitle = "Tessmar Map";

}  // namespace platform
