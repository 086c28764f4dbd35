#include "shell/Form1.h"

#include "platform/MultiLineBox.h"
#include "platform/PackageIcon.h"
#include "platform/PictureBox.h"
#include "shell/KeyboardAnswers.h"
#include "shell/PictureDrop.h"
#include "shell/PointerShapes.h"
#include "shell/RuntimeControls.h"
#include "ui_form1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QStandardPaths>
#include <QStatusBar>

namespace shell {

namespace {

// Where the picture dialogs start the first time: the user's pictures, else the home folder.
QString startFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists()) {
        return pictures;
    }
    return QDir::homePath();
}

// The form gives some combo boxes a shown text that is none of their entries ("Select
// shape"), as the dynamic property "initialText". Nothing is selected then, and the box
// shows that text; typed text is taken exactly as typed, never completed or added to the list.
void applyInitialTexts(QWidget& form) {
    for (QComboBox* combo : form.findChildren<QComboBox*>()) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable()) {
            combo->setCompleter(nullptr);
            const QVariant initial = combo->property("initialText");
            if (initial.isValid()) {
                combo->setEditText(initial.toString());
            }
        }
    }
}

// The form gives plain controls their colours as the dynamic properties "background" and
// "foreground", set here as palette colours: cheaper to lay out and paint than style sheets,
// which would also spread to every control inside a coloured one. A control whose background
// the layout fixes gets black text with it, whatever the desktop's palette, so a dark theme's
// light text never lands on a light background; the layout gives a control that shows the fixed
// background of the window its "foreground" too. Every other control follows the palette whole.
void applyColours(QWidget& form) {
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        const QVariant background = widget->property("background");
        const QVariant foreground = widget->property("foreground");
        if (!background.isValid() && !foreground.isValid()) {
            continue;
        }
        QPalette colours = widget->palette();
        const bool box = qobject_cast<QLineEdit*>(widget) != nullptr;
        const bool showsText = box || qobject_cast<QLabel*>(widget) != nullptr;
        if (background.isValid()) {
            const QColor colour = background.value<QColor>();
            if (box) {
                colours.setColor(QPalette::Base, colour);
            } else {
                colours.setColor(QPalette::Window, colour);
                widget->setAutoFillBackground(true);
            }
        }
        // A container's text colour would spread to the controls inside it.
        if (foreground.isValid()) {
            colours.setColor(QPalette::WindowText, foreground.value<QColor>());
            colours.setColor(QPalette::Text, foreground.value<QColor>());
        } else if (showsText) {
            colours.setColor(box ? QPalette::Text : QPalette::WindowText, QColor(Qt::black));
        }
        widget->setPalette(colours);
    }
}

}  // namespace

Form1::Form1(platform::Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::Form1>()),
      controls_(designControlNames()),
      commonDialog1_(dialogs, this),
      commonDialog2_(dialogs, this),
      timer1_(new QTimer(this)),
      timer2_(new QTimer(this)) {
    // The program's font is the application's, so that every control takes it, also those
    // that take the application's font rather than their window's under a style sheet (the
    // coloured buttons have one), and menus and message boxes.
    if (QApplication::font() != captionFont()) {
        QApplication::setFont(captionFont());
    }
    setFont(captionFont());
    ui_->setupUi(this);
    // The window has one size: the client area of the form plus menu bar and status bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    zoomReadout_ = new QLabel(statusBar());
    zoomReadout_->setObjectName(QStringLiteral("zoomReadout"));
    statusBar()->addPermanentWidget(zoomReadout_);

    applyColours(*this);
    applyInitialTexts(*this);
    // A text too long for its box shows from its start.
    for (QLineEdit* box : findChildren<QLineEdit*>()) {
        box->setCursorPosition(0);
    }

    platform::PictureDocument& picture = ui_->Picture1->document();
    picture.setDrawMode(platform::DrawMode::Invert);
    picture.setFillStyle(platform::FillStyle::HorizontalLine);
    picture.setDrawWidth(1);
    picture.setFillColor(qRgb(0, 0, 0));
    ui_->Picture1->setAutoSize(true);
    ui_->Picture18->setAutoSize(false);

    ui_->Command3->setCursor(changeDataPointer());
    ui_->Command12->setCursor(zoomPointer());
    ui_->OLE2->setCursor(handPointer());

    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(0);  // never started
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(1000);  // the clock starts it

    commonDialog1_.dialogTitle = QString::fromLatin1(kDialogTitle);
    commonDialog1_.filterSource = [] { return pictureFilter(); };
    commonDialog1_.initialDir = startFolder();

    ui_->Text9->installEventFilter(this);
    openMenusFromKeyboard(*ui_->menubar, *this);

    // A drop anywhere on the window reaches the window itself, which takes only a picture:
    // its text boxes take no dropped text or file name.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAcceptDrops(false);
    }
    setAcceptDrops(true);
}

Form1::~Form1() = default;

QFont Form1::captionFont() {
    return figures::labelFont();
}

const QStringList& Form1::designControlNames() {
    static const QStringList names{
        QStringLiteral("Picture1"),
        QStringLiteral("Picture18"),
        QStringLiteral("Combo2"),
        QStringLiteral("Combo3"),
        QStringLiteral("Combo4"),
        QStringLiteral("Combo5"),
        QStringLiteral("Combo6"),
        QStringLiteral("HScroll1"),
        QStringLiteral("VScroll1"),
        QStringLiteral("Line1"),
        QStringLiteral("Line2"),
        QStringLiteral("Label2"),
        QStringLiteral("Text9"),
        QStringLiteral("Label5"),
        QStringLiteral("Combo1"),
        QStringLiteral("Line4"),
        QStringLiteral("Line5"),
        QStringLiteral("Line6"),
        QStringLiteral("Line7"),
        QStringLiteral("Label6"),
        QStringLiteral("Combo7"),
        QStringLiteral("Label7"),
        QStringLiteral("Combo8"),
        QStringLiteral("Label3"),
        QStringLiteral("Text10"),
        QStringLiteral("Command7"),
        QStringLiteral("Line3"),
        QStringLiteral("Label8"),
        QStringLiteral("Label9"),
        QStringLiteral("Text5"),
        QStringLiteral("Text6"),
        QStringLiteral("Text7"),
        QStringLiteral("Text8"),
        QStringLiteral("Text12"),
        QStringLiteral("Text13"),
        QStringLiteral("Text1"),
        QStringLiteral("Text2"),
        QStringLiteral("Text3"),
        QStringLiteral("Text4"),
        QStringLiteral("Text14"),
        QStringLiteral("Text15"),
        QStringLiteral("VScroll2"),
        QStringLiteral("Command3"),
        QStringLiteral("Command12"),
        QStringLiteral("Command2"),
        QStringLiteral("Command1"),
        QStringLiteral("OLE2"),
        QStringLiteral("Label1"),
        QStringLiteral("Text11"),
        QStringLiteral("Label4"),
        QStringLiteral("StructuredGraphicsControl1"),
        QStringLiteral("Timer1"),
        QStringLiteral("Timer2"),
        QStringLiteral("CommonDialog1"),
        QStringLiteral("CommonDialog2"),
        QStringLiteral("File"),
        QStringLiteral("Open"),
        QStringLiteral("Delet"),
        QStringLiteral("Save"),
        QStringLiteral("Print"),
        QStringLiteral("Loads"),
        QStringLiteral("Exit"),
        QStringLiteral("Edit"),
        QStringLiteral("Undo"),
        QStringLiteral("About"),
        QStringLiteral("Calendar"),
        QStringLiteral("Help"),
    };
    return names;
}

void Form1::placeOnScreen() {
    // Lay the window out first, so the menu bar's height above the client area is known.
    ensurePolished();
    layout()->activate();
    // Where the original layout put the window's client area on the screen.
    const QPoint clientTopLeft(10, 36);
    setGeometry(QRect(clientTopLeft - centralWidget()->pos(), size()));
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->Text9 && event->type() == QEvent::MouseButtonPress) {
        Q_EMIT mapNameClicked();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedPicture(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedPicture(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void Form1::dropEvent(QDropEvent* event) {
    if (const std::optional<QString> picture = droppedPicture(event->mimeData())) {
        event->acceptProposedAction();
        Q_EMIT pictureDropped(*picture);
    }
}

}  // namespace shell
