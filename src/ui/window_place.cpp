#include "window_place.h"

#include "state_file.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace veltra::ui {
namespace {

constexpr int kSettleMilliseconds = 1000;
/// Far beyond any desktop: a number outside is a damaged file.
constexpr int kFarthest = 1000000;

QMargins frameOf(const QWidget& window)
{
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

/// The available areas of the screens there are, the primary first.
QList<QRect> availableScreens()
{
    QList<QRect> screens;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    return screens;
}

qint64 area(const QRect& rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// The size with its frame no larger than @p room; a side that must give way
// leaves room for the scroll bar that then appears across the other.
QSize fitted(const WantedSize& wanted, const QSize& room)
{
    QSize size = wanted.size;
    bool scrollsDown = false;
    bool scrollsAcross = false;
    for (int pass = 0; pass < 2; ++pass) {
        if (!scrollsDown && size.height() > room.height()) {
            scrollsDown = true;
            size.rwidth() += wanted.scrollBar;
        }
        if (!scrollsAcross && size.width() > room.width()) {
            scrollsAcross = true;
            size.rheight() += wanted.scrollBar;
        }
    }
    return size.boundedTo(room);
}

QSize roomOn(const QRect& screen, const QMargins& frame)
{
    return (screen.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom()))
        .expandedTo({1, 1});
}

} // namespace

QString placeText(const RememberedPlace& place)
{
    const QRect& g = place.geometry;
    const QMargins& f = place.frame;
    QString text = QStringLiteral("geometry %1 %2 %3 %4\nframe %5 %6 %7 %8\n")
                       .arg(g.x())
                       .arg(g.y())
                       .arg(g.width())
                       .arg(g.height())
                       .arg(f.left())
                       .arg(f.top())
                       .arg(f.right())
                       .arg(f.bottom());
    if (place.maximised)
        text += QStringLiteral("maximised\n");
    return text;
}

std::optional<RememberedPlace> parsePlace(const QString& text)
{
    RememberedPlace place;
    bool haveGeometry = false;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        if (words[0] == QLatin1String("maximised") && words.size() == 1) {
            place.maximised = true;
            continue;
        }
        if (words.size() != 5 ||
            (words[0] != QLatin1String("geometry") && words[0] != QLatin1String("frame")))
            return std::nullopt;
        int numbers[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            numbers[i] = words[i + 1].toInt(&ok);
            if (!ok || std::abs(numbers[i]) > kFarthest)
                return std::nullopt;
        }
        if (words[0] == QLatin1String("geometry")) {
            if (numbers[2] <= 0 || numbers[3] <= 0)
                return std::nullopt;
            place.geometry = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
            haveGeometry = true;
        } else {
            // A frame is a few pixels: anything else would push the window off its screen.
            for (const int side : numbers)
                if (side < 0 || side > 200)
                    return std::nullopt;
            place.frame = QMargins(numbers[0], numbers[1], numbers[2], numbers[3]);
        }
    }
    if (!haveGeometry)
        return std::nullopt;
    return place;
}

QRect openingGeometry(const std::optional<QRect>& remembered, const WantedSize& wanted, const QMargins& frame,
                      const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return QRect(remembered ? remembered->topLeft() : QPoint(),
                     remembered ? remembered->size() : wanted.size);
    if (remembered) {
        const QRect outer = remembered->marginsAdded(frame);
        const auto shows =
            std::max_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
                return area(a.intersected(outer)) < area(b.intersected(outer));
            });
        if (area(shows->intersected(outer)) > 0) {
            const QRect& screen = *shows;
            const QSize size = remembered->size().boundedTo(roomOn(screen, frame));
            const int outerWidth = size.width() + frame.left() + frame.right();
            const int outerHeight = size.height() + frame.top() + frame.bottom();
            const int left =
                std::clamp(outer.left(), screen.left(), screen.left() + screen.width() - outerWidth);
            const int top =
                std::clamp(outer.top(), screen.top(), screen.top() + screen.height() - outerHeight);
            return QRect(QPoint(left + frame.left(), top + frame.top()), size);
        }
    }
    // No screen shows the remembered place: the primary one, as at the first start.
    const QRect& screen = screens.front();
    const QSize room = roomOn(screen, frame);
    const QSize size = remembered ? remembered->size().boundedTo(room) : fitted(wanted, room);
    const QSize outer = size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QPoint corner = screen.topLeft() + QPoint((screen.width() - outer.width()) / 2,
                                                    (screen.height() - outer.height()) / 2);
    return QRect(corner + QPoint(frame.left(), frame.top()), size);
}

WindowPlace::WindowPlace(QWidget& window, const QString& file)
    : QObject(&window), m_window(window), m_file(file)
{
    m_writer.setPath(file);
    m_writeLater.setSingleShot(true);
    m_writeLater.setInterval(kSettleMilliseconds);
    connect(&m_writeLater, &QTimer::timeout, this, &WindowPlace::write);
    m_window.installEventFilter(this);
}

std::optional<RememberedPlace> WindowPlace::readFile() const
{
    if (m_file.isEmpty())
        return std::nullopt;
    // A place that will not do (a damaged file, one that cannot be read) leaves the default.
    const std::optional<std::string> saved = readStateFile(m_file);
    if (!saved)
        return std::nullopt;
    const QString text = QString::fromStdString(*saved);
    if (std::optional<RememberedPlace> place = parsePlace(text))
        return place;
    // The chart window kept its place as Qt's own bytes before: taken once, then written anew.
    if (m_window.restoreGeometry(QByteArray::fromBase64(text.trimmed().toLatin1())))
        return RememberedPlace{m_window.normalGeometry(), {}, m_window.isMaximized()};
    return std::nullopt;
}

void WindowPlace::restore(const WantedSize& wanted)
{
    const std::optional<RememberedPlace> saved = readFile();
    // Before the window manager has framed the window, a title bar is the best guess of its frame.
    const QMargins frame =
        saved && !saved->frame.isNull()
            ? saved->frame
            : QMargins(0, m_window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &m_window), 0, 0);
    const std::optional<QRect> remembered = saved ? std::optional(saved->geometry) : std::nullopt;
    const QRect geometry = openingGeometry(remembered, wanted, frame, availableScreens());
    m_window.setGeometry(geometry);
    m_normal = geometry;
    const bool maximised = saved && saved->maximised;
    m_window.setWindowState(maximised ? (m_window.windowState() | Qt::WindowMaximized)
                                      : (m_window.windowState() & ~Qt::WindowMaximized));
    m_written = {geometry, frame, maximised};
}

void WindowPlace::writePending()
{
    if (m_writeLater.isActive()) {
        m_writeLater.stop();
        write();
    }
}

bool WindowPlace::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && m_window.isVisible()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Expose) {
            checkFrame();
            // A window manager frames a window a moment after it shows, and
            // the window hears of it by no event of its own.
            if (type == QEvent::Show && !m_frameChecked)
                for (const int milliseconds : {250, 1000})
                    QTimer::singleShot(milliseconds, this, &WindowPlace::checkFrame);
        }
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange) {
            checkFrame();
            m_writeLater.start();
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowPlace::checkFrame()
{
    const QMargins frame = frameOf(m_window);
    if (m_frameChecked || frame.isNull())
        return;
    m_frameChecked = true;
    if (m_window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect onScreen = openingGeometry(m_window.geometry(), {m_window.size()}, frame, availableScreens());
    if (onScreen != m_window.geometry())
        m_window.setGeometry(onScreen);
}

void WindowPlace::write()
{
    // A window hidden as the program ends keeps the place it had: exit never
    // waits on the file system.
    if (!m_window.isVisible())
        return;
    const Qt::WindowStates state = m_window.windowState();
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        m_normal = m_window.geometry();
    const RememberedPlace now{m_normal, frameOf(m_window), state.testFlag(Qt::WindowMaximized)};
    if (m_file.isEmpty() || (now.geometry == m_written.geometry && now.maximised == m_written.maximised))
        return;
    // Forgetting the place is no reason to bother the user: a write that fails
    // leaves the last one.
    m_writer.write(placeText(now).toStdString(), [this, now](bool written) {
        if (written)
            m_written = now;
    });
}

} // namespace veltra::ui
