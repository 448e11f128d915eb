/*
 * Builds a small fixed-layout information window out of child labels, one frame and the program's
 * icon. The constructor sets the window's font and colours, which the children inherit unless they
 * are given their own, then places each child through the label helpers. Positions and sizes are
 * written in twips and divided down to pixels where they are applied.
 */
#include "about_window.h"

#include "program_icon.h"
#include "window_font.h"

#include <QFrame>
#include <QLabel>

namespace veltra::settings {

namespace {

constexpr int kTwipsPerPixel = 15;

// The parent owns the returned label, and left and top count from the parent's corner. The
// division drops any remainder, so multiples of 15 keep the layout exact: 1815 by 255 becomes 121
// by 17 pixels.
QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel);
    return label;
}

// Only the look of a link, by underline and blue text; no click handling is attached here.
QLabel* linkLookingLabel(QWidget* parent, const char* name, int left, int top)
{
    QLabel* address = label(parent, name, QString(), left, top, 1815, 255);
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

// Qt::Window keeps this a separate window even with a parent, which still owns it.
AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(programIcon());
    const QFont font = windowFont();
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    resize(5010 / kTwipsPerPixel, 2730 / kTwipsPerPixel);

    QLabel* title = label(this, "Label1", QStringLiteral("Veltra-2 Telemetry Decoder"), 120, 120, 4695, 375);
    QFont titleFont = font;
    titleFont.setPointSizeF(13.5);
    title->setFont(titleFont);
    label(this, "Label3", QStringLiteral("Veltra-2 ground station software"), 120, 600, 3255, 255);
    QLabel* callSign = label(this, "Label8", QStringLiteral("QX7ZT"), 120, 960, 735, 255);
    QFont bold = font;
    bold.setBold(true);
    callSign->setFont(bold);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(120 / kTwipsPerPixel, 1320 / kTwipsPerPixel, 3375 / kTwipsPerPixel, 615 / kTwipsPerPixel);
    // Placed relative to the frame: 8 + 209 + 8 pixels fill its width of 225, so the text is
    // centred in the box.
    QLabel* version = label(frame, "Label2", versionLine(), 120, 240, 3135, 255);
    version->setAlignment(Qt::AlignCenter);

    // 960 twips are 64 pixels, the size of the pixmap asked for below; change both together.
    QLabel* image = label(this, "Image1", QString(), 3960, 1080, 960, 960);
    image->setPixmap(programIcon().pixmap(64, 64));

    label(this, "Label6", QStringLiteral("Homepage:"), 120, 2160, 855, 255);
    linkLookingLabel(this, "Label4", 1080, 2160);
    label(this, "Label7", QStringLiteral("e-mail:"), 120, 2400, 615, 255);
    linkLookingLabel(this, "Label5", 1080, 2400);
}

} // namespace veltra::settings
