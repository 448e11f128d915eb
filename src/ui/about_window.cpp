/*
 * Builds a fixed information window entirely in its constructor, out of labels placed by hand from
 * the twip rectangles of the layout header. Two local helpers create the labels, one of them
 * adding the look of a link. Nothing here connects a signal or keeps a pointer to a child: Qt's
 * parent ownership deletes the labels and the frame with the window.
 */
#include "about_window.h"

#include "desktop/program_icon.h"
#include "desktop/window_font.h"
#include "window_layout.h"

#include <QFrame>
#include <QLabel>

namespace veltra::ui {

namespace {

// Returns a label owned by the parent; the place is converted from twips to pixels and counts from
// that parent's top left corner.
QLabel* label(QWidget* parent, const char* name, const QString& text, const TwipRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place.pixels());
    return label;
}

// Only the look of a link: blue and underlined, with no click handling. Font and palette are
// changed as copies, so each must be set back to take effect.
QLabel* linkLookingLabel(QWidget* parent, const char* name, const TwipRect& place)
{
    QLabel* address = label(parent, name, QString(), place);
    QFont font = address->font();
    font.setUnderline(true);
    address->setFont(font);
    QPalette palette = address->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    address->setPalette(palette);
    return address;
}

} // namespace

QString versionLine()
{
    return QStringLiteral("Version ") + QStringLiteral("1.0.1") + QStringLiteral("    (") +
           QStringLiteral("29 January 2014") + QLatin1Char(')');
}

// Qt::Window makes this a separate top-level window even when it has a parent, which still owns
// it.
AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(desktop::programIcon());
    const QFont font = desktop::windowFont();
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    // Only the rectangle's size is used, not its position.
    resize(layout::kAboutWindow.pixels().size());

    QLabel* title = label(this, "Label1", QStringLiteral("Veltra-2 Telemetry Decoder"), layout::kAboutTitle);
    QFont titleFont = font;
    titleFont.setPointSizeF(13.5);
    title->setFont(titleFont);
    label(this, "Label3", QStringLiteral("Veltra-2 ground station software"), layout::kAboutCredit);
    QLabel* callSign = label(this, "Label8", QStringLiteral("QX7ZT"), layout::kAboutCallSign);
    QFont bold = font;
    bold.setBold(true);
    callSign->setFont(bold);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(layout::kAboutVersionFrame.pixels());
    // The frame is the parent here, so this place is relative to the frame, not to the window.
    QLabel* version = label(frame, "Label2", versionLine(), layout::kAboutVersion);
    version->setAlignment(Qt::AlignCenter);

    QLabel* image = label(this, "Image1", QString(), layout::kAboutIcon);
    image->setPixmap(desktop::programIcon().pixmap(64, 64));

    label(this, "Label6", QStringLiteral("Homepage:"), layout::kAboutHomepageCaption);
    linkLookingLabel(this, "Label4", layout::kAboutHomepage);
    label(this, "Label7", QStringLiteral("e-mail:"), layout::kAboutMailCaption);
    linkLookingLabel(this, "Label5", layout::kAboutMail);
}

} // namespace veltra::ui
